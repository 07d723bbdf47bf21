# shellcheck shell=bash disable=SC2034,SC2154  # the checks use these names; lib/check.sh sets velklog
# What the sysvinit guest's checks add to lib/check.sh: the init script,
# the pid file it keeps, and velkd's process as ps and /proc show it.
initd=/etc/init.d/velkd
pidfile=/run/velkd.pid
user=velkd

# The rc links of the init script, in one line.
links() { existing /etc/rc?.d/*velkd; }
# Those of the paths given that exist (or are links), in one line.
existing() {
  local path found=()
  for path in "$@"; do [[ -e $path || -L $path ]] && found+=("$path"); done
  echo "${found[*]}"
}
# The pid of the oldest velkd process, empty when none runs.
velkd_pid() { pgrep -xo velkd; }
no_velkd() { ! pgrep -x velkd >/dev/null; }
# service velkd <action>, its output discarded, its status kept in $status.
service_status() {
  status=0
  service velkd "$1" >/dev/null 2>&1 || status=$?
}
# A run other than the one with the pid $1 is ready: its velklog.txt begins
# with "Start".
started_anew() {
  local pid
  pid=$(velkd_pid)
  [[ -n $pid && $pid != "$1" && $(head -n 1 "$velklog" 2>/dev/null) == Start ]]
}
# One line of evidence about the process $1: user, working folder, command
# line, parent.
describe() {
  [[ -n $1 && -d /proc/$1 ]] || { echo "no process"; return; }
  echo "pid $1 user $(stat -c %U "/proc/$1") cwd $(readlink "/proc/$1/cwd") command \"$(tr '\0' ' ' <"/proc/$1/cmdline" | sed 's/ $//')\" parent $(awk '{print $4}' "/proc/$1/stat")"
}
