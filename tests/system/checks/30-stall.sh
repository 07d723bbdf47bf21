# A stalled heartbeat: after SIGSTOP the watchdog ends velkd with SIGABRT,
# and velkd runs again, with a new "Start", within WatchdogSec + 2 s.
# shellcheck source=../lib/check.sh
source "$VELK_CHECK_LIB"

wait_until 10 beats 1
pid=$(prop MainPID)
t0=$(now)
kill -STOP "$pid"
wait_until 15 started_anew "$pid"
seen=$(seconds "$t0")
journal=$(journal_since "$t0")
timeout_at=$(time_of 'Watchdog timeout' "$t0" <<<"$journal")
abort_at=$(time_of 'SIGABRT|status=6/ABRT' "$t0" <<<"$journal")
started_at=$(time_of 'Started velkd' "${timeout_at:-$t0}" <<<"$journal")
check stall-watchdog "\"$(grep -m 1 'Watchdog timeout' <<<"$journal" | cut -d' ' -f3-)\" $(seconds "$t0" "${timeout_at:-0}") s after SIGSTOP" \
  [ -n "$timeout_at" ]
check stall-sigabrt "\"$(grep -m 1 -E 'SIGABRT|status=6/ABRT' <<<"$journal" | cut -d' ' -f3-)\"" [ -n "$abort_at" ]
restart=$(seconds "$t0" "${started_at:-0}")
in_time() { [[ -n $started_at ]] && at_most "$restart" 5; }
check stall-restart "started again $restart s after SIGSTOP (limit 5 s), new Start seen after $seen s" in_time
