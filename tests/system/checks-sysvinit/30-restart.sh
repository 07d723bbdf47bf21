# restart and force-reload each end the running velkd with SIGTERM (the
# script sends SIGKILL only after 5 s) and start one new velkd, ready with a
# new "Start". The new run empties velklog.txt and the event log, so the old
# run's Shutdown is not there to see; 20-status-stop.sh shows it.
# shellcheck source=../lib/check.sh
source "$VELK_CHECK_LIB"
# shellcheck source=../lib/sysvinit.sh
source "$(dirname "$VELK_CHECK_LIB")/sysvinit.sh"

for action in restart force-reload; do
  wait_until 10 beats 1
  pid=$(velkd_pid)
  t0=$(now)
  service_status "$action"
  wait_until 5 started_anew "$pid"
  took=$(seconds "$t0")
  renewed() { ! kill -0 "$pid" 2>/dev/null && started_anew "$pid" && [[ $status == 0 && $(pgrep -xc velkd) == 1 ]] && at_most "$took" 5; }
  check "$action" "service velkd $action: status $status after $took s (SIGKILL would come after 5 s); pid $pid -> $(velkd_pid) ($(pgrep -xc velkd) running), velklog.txt begins \"$(head -n 1 "$velklog")\"" \
    renewed
done
