# shellcheck shell=bash disable=SC2034  # the checks use these names
# The library that every guest check sources: results, the unit's
# properties, waiting, and the paths of velkd's files. A check reports each
# finding with pass or fail (or check, which picks one by a command's
# status); the runner collects the lines.

unit=velkd.service
logs=/var/log/velkd
velklog=$logs/velklog.txt
eventlog=$logs/velkd.log

pass() {
  local name=$1
  shift
  echo "PASS $name: $*"
}
fail() {
  local name=$1
  shift
  echo "FAIL $name: $*"
}
# check <name> <evidence> <command...>: PASS when the command succeeds.
check() {
  local name=$1 evidence=$2
  shift 2
  if "$@"; then pass "$name" "$evidence"; else fail "$name" "$evidence"; fi
}

prop() { systemctl show -p "$1" --value "$unit"; }
now() { date +%s.%N; }
# Seconds from the instant $1 to the instant $2 (default: now), to 0.1 s.
seconds() { awk -v a="$1" -v b="${2:-$(now)}" 'BEGIN { printf "%.1f", b - a }'; }
# Whether $1 <= $2, as numbers.
at_most() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }'; }

# wait_until <seconds> <command...>: polls every 0.1 s until the command
# succeeds (status 0) or the time is up (status 1).
wait_until() {
  local end
  end=$(awk -v n="$(now)" -v l="$1" 'BEGIN { printf "%.3f", n + l }')
  shift
  until "$@"; do
    at_most "$(now)" "$end" || return 1
    sleep 0.1
  done
}

# The unit's journal since the instant $1, with Unix times.
journal_since() { journalctl -u "$unit" --since "@${1%.*}" -o short-unix --no-pager -q; }
# The time of the first line of standard input that matches the regular
# expression $1 and comes at or after the instant $2 (default 0).
time_of() { awk -v re="$1" -v after="${2:-0}" '$0 ~ re && $1 >= after { print $1; exit }'; }

running() { [[ $(prop ActiveState) == active && $(prop SubState) == running ]]; }
# A run other than the one with the main pid $1 is ready: its velklog.txt
# begins with "Start".
started_anew() {
  local pid
  pid=$(prop MainPID)
  [[ $pid != 0 && $pid != "$1" ]] && running && [[ $(head -n 1 "$velklog" 2>/dev/null) == Start ]]
}
# velklog.txt has at least $1 heartbeat lines after "Start".
beats() { (($(grep -cv -e '^Start$' -e '^Shutdown$' "$velklog" 2>/dev/null) >= $1)); }

# Once velkd has stopped after rotations: checks rotation-pieces (both
# files have the pieces .1 and .2.gz beside them) and rotation-no-loss
# (velklog.txt's pieces, oldest first, begin with "Start", and hold every
# heartbeat once, in order, the same as the event log's from this run's
# first). The event log may hold earlier runs; velklog.txt is emptied at
# every start.
check_rotation() {
  local pieces beats_of_log beats_of_events first_beat repeated unordered differ first
  pieces=$(cd "$logs" && echo velklog.txt* velkd.log*)
  # Each file's pieces, oldest first, as one stream.
  whole() { zcat "$1.2.gz" 2>/dev/null; cat "$1.1" "$1"; }
  # Heartbeat texts as sortable numbers: yymmddHHMMSS.
  as_number() { awk '{ split($1, d, "-"); split($2, t, ":"); printf "%02d%02d%02d%02d%02d%02d\n", d[3], d[2], d[1], t[1], t[2], t[3] }'; }
  beats_of_log=$(whole "$velklog" | grep -E '^[0-9]+-[0-9]+-[0-9]+' | as_number)
  first_beat=$(head -n 1 <<<"$beats_of_log")
  beats_of_events=$(whole "$eventlog" | sed -nE 's/^velkd \[[^]]* Info\] ([0-9]+-[0-9]+-[0-9]+( [0-9:]+)?)$/\1/p' | as_number |
    awk -v first="$first_beat" '$1 >= first')
  repeated=$(uniq -d <<<"$beats_of_log" | wc -l)
  unordered=$(sort -c <<<"$beats_of_log" 2>&1 | wc -l)
  differ=$(diff <(echo "$beats_of_log") <(echo "$beats_of_events") | grep -c '^[<>]')
  first=$(whole "$velklog" | awk 'NR == 1')
  check rotation-pieces "$pieces" [ -f "$velklog.2.gz" -a -f "$velklog.1" -a -f "$eventlog.2.gz" -a -f "$eventlog.1" ]
  check rotation-no-loss "$(wc -l <<<"$beats_of_log") heartbeats over three pieces, first line \"$first\", $repeated repeated, $unordered out of order, $differ differ from the event log's" \
    [ "$first/$repeated/$unordered/$differ" = "Start/0/0/0" ]
}

# An earlier install's logs, as its unit or init script left them in
# /var/lib/velkd: velkd's two files, their rotated copies, a file of the
# administrator's and a link among them to a file of root's elsewhere
# (velkd.log.4.gz -> /root/not-velkds), in the folder $1, owned by $2.
# With $1 /var/lib/private/velkd, /var/lib/velkd is a link to it, as a unit
# with DynamicUser=yes left it. Sets earlier_sums to the sha256 sums of the
# files that an upgrade keeps as they are (all but the two that velkd
# empties when it starts again).
plant_earlier_logs() {
  local folder=$1 owner=$2 name
  rm -rf /var/lib/velkd /var/lib/private/velkd
  mkdir -p "$folder"
  [[ $folder == /var/lib/velkd ]] || ln -s private/velkd /var/lib/velkd
  printf 'Start\n1-1-27 00:00:01\n' >"$folder/velklog.txt"
  printf 'velkd [2027-01-01 00:00:01.000 Info] 1-1-27 00:00:01\n' >"$folder/velkd.log"
  for name in velklog.txt.1 velkd.log.1; do echo "rotated $name" >"$folder/$name"; done
  for name in velklog.txt.2.gz velkd.log.2.gz; do echo "rotated $name" | gzip -n >"$folder/$name"; done
  echo "the administrator's notes" >"$folder/notes.txt"
  echo "root's own" >/root/not-velkds
  chmod 0600 /root/not-velkds
  ln -s /root/not-velkds "$folder/velkd.log.4.gz"
  chown -h "$owner" "$folder" "$folder"/*
  chmod 0750 "$folder"
  earlier_sums=$(cd "$folder" && sha256sum velklog.txt.1 velkd.log.1 velklog.txt.2.gz velkd.log.2.gz notes.txt)
}

# check_moved <name> <what the install was>: after the install, every
# planted file is in /var/log/velkd, the kept ones unchanged; the link is
# still a link and what it names still root's, mode 0600; velkd's files and
# the folder are velkd's with the group adm; /var/lib/velkd and
# /var/lib/private/velkd are gone; and velkd writes into the moved
# velklog.txt.
check_moved() {
  local name=$1 what=$2 sums owners left link target
  sums=$( (cd "$logs" && sha256sum velklog.txt.1 velkd.log.1 velklog.txt.2.gz velkd.log.2.gz notes.txt) 2>&1)
  owners=$(cd "$logs" && stat -c '%U:%G' . velklog.txt velkd.log velklog.txt.1 velkd.log.1 velklog.txt.2.gz velkd.log.2.gz 2>&1 | sort | uniq -c | awk '{ $1 = $1; print }' | paste -sd' ')
  left=$(for f in /var/lib/velkd /var/lib/private/velkd; do [[ -e $f || -L $f ]] && echo "$f"; done)
  link=$(readlink "$logs/velkd.log.4.gz" || echo "not a link")
  target=$(stat -c '%U:%G %a' /root/not-velkds)
  # shellcheck disable=SC2317  # called through check
  moved() {
    [[ $sums == "$earlier_sums" && $owners == "7 velkd:adm" && -z $left && $link == /root/not-velkds && $target == "root:root 600" ]] &&
      wait_until 10 beats 1 && [[ $(head -n 1 "$velklog") == Start ]]
  }
  check "$name" "$what: kept files $([[ $sums == "$earlier_sums" ]] && echo unchanged || echo "changed: $sums"); owners (folder and velkd's files) $owners; link velkd.log.4.gz -> $link, its target $target; left in /var/lib: ${left:-nothing}; velklog.txt begins \"$(head -n 1 "$velklog" 2>&1)\"" \
    moved
  rm -f /root/not-velkds "$logs/velkd.log.4.gz" "$logs/notes.txt" "$logs"/*.1 "$logs"/*.gz
}
