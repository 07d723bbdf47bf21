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
