# shellcheck shell=bash disable=SC2034  # the checks use these names
# The library that every guest check sources: results, the unit's
# properties, waiting, and the paths of velkd's files. A check reports each
# finding with pass or fail (or check, which picks one by a command's
# status); the runner collects the lines.

unit=velkd.service
state=/var/lib/velkd
velklog=$state/velklog.txt
eventlog=$state/velkd.log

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
  pieces=$(cd "$state" && echo velklog.txt* velkd.log*)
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
