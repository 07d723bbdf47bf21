# A signal whose default action ends velkd does not stop it for good:
# after kill of the main process with SIGHUP, SIGUSR1, SIGUSR2 or SIGALRM,
# systemd schedules a new run once the restart delay (RestartSec) has
# passed, by its journal's times, and the new run writes "Start".
# systemctl stop still stops velkd for good.
# shellcheck source=../lib/check.sh
source "$VELK_CHECK_LIB"

delay=$(prop RestartUSec)
delay_s=$(systemd-analyze timespan "$delay" | awk '$1 == "μs:" { printf "%.3f", $2 / 1e6 }')
for signal in HUP USR1 USR2 ALRM; do
  # Three heartbeats apart, so that four restarts stay under the unit's
  # start limit (5 starts in 10 s).
  wait_until 10 beats 3
  pid=$(prop MainPID)
  t0=$(now)
  kill "-$signal" "$pid"
  wait_until 10 started_anew "$pid"
  journal=$(journal_since "$t0")
  # systemd logs an end by SIGHUP as a clean one, the others as kills.
  ended_at=$(time_of "Main process exited|Deactivated successfully" "$t0" <<<"$journal")
  scheduled_at=$(time_of 'Scheduled restart job' "${ended_at:-$t0}" <<<"$journal")
  after=$(seconds "${ended_at:-0}" "${scheduled_at:-0}")
  in_time() { [[ -n $ended_at && -n $scheduled_at ]] && at_most "$after" "$(awk -v d="$delay_s" 'BEGIN { print d + 0.5 }')" && started_anew "$pid"; }
  check "hup-restart-$signal" "kill -$signal $pid: \"$(grep -m 1 -E 'Main process exited|Deactivated successfully' <<<"$journal" | cut -d' ' -f3-)\", restart scheduled $after s later (RestartUSec=$delay, limit that + 0.5 s); main pid $(prop MainPID), first line \"$(head -n 1 "$velklog")\" $(seconds "$t0") s after the kill" \
    in_time
done

systemctl stop "$unit"
# Nothing to wait for but the absence of a start: 1 s, ten restart delays.
wait_until 1 running
check hup-restart-stop-stays "systemctl stop, then over 1 s: ActiveState=$(prop ActiveState), Result=$(prop Result), main pid $(prop MainPID)" \
  [ "$(prop ActiveState)" = inactive ]
systemctl start "$unit"
