# A failing heartbeat: a file-size limit set on the running velkd that
# velklog.txt reaches first (the event log is emptied, as copytruncate
# would). StatusText names the failure, the watchdog ends the run, and
# velkd runs again.
# shellcheck source=../lib/check.sh
source "$VELK_CHECK_LIB"

wait_until 10 beats 1
pid=$(prop MainPID)
: >"$eventlog"
limit=$(($(stat -c %s "$velklog") + 10))
t0=$(now)
prlimit --pid "$pid" --fsize="$limit"
failed() { status=$(prop StatusText); [[ $status == "Heartbeat failed: "* ]]; }
wait_until 5 failed
check fsize-status "StatusText \"$status\" $(seconds "$t0") s after the limit of $limit bytes" \
  [ "$status" = "Heartbeat failed: Disk Full" ]
wait_until 15 started_anew "$pid"
check fsize-restart "$(journal_since "$t0" | grep -m 1 -E 'Watchdog timeout|ABRT' | cut -d' ' -f3-); running again after $(seconds "$t0") s, new pid $(prop MainPID)" \
  started_anew "$pid"
