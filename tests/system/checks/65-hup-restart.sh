# A signal whose default action ends velkd does not stop it for good:
# after kill of the main process with SIGHUP, SIGUSR1, SIGUSR2 or SIGALRM,
# systemd starts a new run within the restart delay (RestartSec) and the
# time velkd takes to write "Start". systemctl stop still stops it for good.
# shellcheck source=../lib/check.sh
source "$VELK_CHECK_LIB"

delay=$(prop RestartUSec)
for signal in HUP USR1 USR2 ALRM; do
  # Three heartbeats apart, so that four restarts stay under the unit's
  # start limit (5 starts in 10 s).
  wait_until 10 beats 3
  pid=$(prop MainPID)
  t0=$(now)
  kill "-$signal" "$pid"
  wait_until 5 started_anew "$pid"
  took=$(seconds "$t0")
  # systemd logs an end by SIGHUP as a clean one, the others as kills; then
  # the restart it scheduled.
  ended=$(journal_since "$t0" | grep -E "status=[0-9]+/$signal|Deactivated|Scheduled restart" | cut -d' ' -f3- | paste -sd'|')
  in_time() { started_anew "$pid" && at_most "$took" 2; }
  check "hup-restart-$signal" "kill -$signal $pid: \"$ended\", then main pid $(prop MainPID), first line \"$(head -n 1 "$velklog")\", $took s later (RestartUSec=$delay, limit 2 s)" \
    in_time
done

systemctl stop "$unit"
# Nothing to wait for but the absence of a start: ten restart delays.
wait_until 1 running
check hup-restart-stop-stays "systemctl stop, then over 1 s: ActiveState=$(prop ActiveState), Result=$(prop Result), main pid $(prop MainPID)" \
  [ "$(prop ActiveState)" = inactive ]
systemctl start "$unit"
