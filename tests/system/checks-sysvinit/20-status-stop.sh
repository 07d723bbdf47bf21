# service velkd status is 0 while velkd runs and 3 once stopped; stop sends
# SIGTERM, velkd writes "Shutdown" (and "Stopped" into its event log) and
# has ended within 2 s; start runs it again, once.
# shellcheck source=../lib/check.sh
source "$VELK_CHECK_LIB"
# shellcheck source=../lib/sysvinit.sh
source "$(dirname "$VELK_CHECK_LIB")/sysvinit.sh"

wait_until 10 beats 2
pid=$(velkd_pid)
service_status status
check status-running "service velkd status: $status while $(describe "$pid")" [ "$status" = 0 ]

stopped_before=$(grep -c 'current status: Stopped$' "$eventlog")
t0=$(now)
service_status stop
took=$(seconds "$t0")
ended() { ! kill -0 "$pid" 2>/dev/null; }
stopped_in_time() { ended && at_most "$took" 2 && [[ $status == 0 && ! -e $pidfile ]]; }
check stop-ends "service velkd stop: status $status after $took s (limit 2 s); pid $pid $(ended && echo ended || echo "still runs"); pid file $([[ -e $pidfile ]] && echo kept || echo removed)" \
  stopped_in_time
after=$(awk 'seen { n++ } /^Shutdown$/ { seen = 1 } END { print seen ? n + 0 : "none" }' "$velklog")
check stop-shutdown "lines after Shutdown: $after; last lines: $(tail -n 3 "$velklog" | paste -sd'|')" [ "$after" = 0 -o "$after" = 1 ]
stopped=$(grep -c 'current status: Stopped$' "$eventlog")
check stop-event-log "\"Stopped\" entries in the event log: $stopped_before before, $stopped after; last: $(tail -n 1 "$eventlog")" [ "$stopped" = $((stopped_before + 1)) ]

service_status status
check status-stopped "service velkd status after stop: $status" [ "$status" = 3 ]
service_status stop
check stop-twice "service velkd stop while stopped: status $status" [ "$status" = 0 ]

service_status start
wait_until 5 started_anew "$pid"
check start-again "service velkd start: status $status; $(describe "$(velkd_pid)"), velklog.txt begins \"$(head -n 1 "$velklog")\"" started_anew "$pid"
before=$(velkd_pid)
service_status start
check start-twice "service velkd start while running: status $status, pid $before -> $(velkd_pid), $(pgrep -xc velkd) velkd process(es)" \
  [ "$status" = 0 -a "$(velkd_pid)" = "$before" -a "$(pgrep -xc velkd)" = 1 ]
