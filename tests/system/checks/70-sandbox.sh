# The sandbox: systemd-analyze's rating from inside the guest; no system
# call refused, shown by a run with SystemCallErrorNumber reset to the
# default (a refused call kills velkd with SIGSYS); no warning in the unit's
# journal over that clean run.
# shellcheck source=../lib/check.sh
source "$VELK_CHECK_LIB"

rating=$(systemd-analyze security --no-pager "$unit" 2>&1 | sed -nE 's/^.*Overall exposure level for [^:]*: ([0-9.]+ [A-Z]+).*/\1/p')
check sandbox-rating "systemd-analyze security: ${rating:-no rating}" [ -n "$rating" ]

before=$(prop SystemCallErrorNumber)
dropin=/etc/systemd/system/$unit.d
mkdir -p "$dropin"
printf '[Service]\nSystemCallErrorNumber=\n' >"$dropin/kill-on-refused-call.conf"
t0=$(now)
systemctl daemon-reload
action=$(prop SystemCallErrorNumber)
systemctl restart "$unit"
wait_until 10 beats 4
systemctl stop "$unit"
result="Result=$(prop Result) ExecMainCode=$(prop ExecMainCode) ExecMainStatus=$(prop ExecMainStatus)"
check sandbox-no-refused-call "with SystemCallErrorNumber reset (was $before, now $action): $(grep -cv -e Start -e Shutdown "$velklog") heartbeats, then $result" \
  [ "$result" = "Result=success ExecMainCode=1 ExecMainStatus=0" ]
warnings=$(journalctl -u "$unit" --since "@${t0%.*}" -p warning --no-pager -q -o cat)
check sandbox-no-warning "warnings in the unit's journal over that run: ${warnings:-none}" [ -z "$warnings" ]
rm -rf "$dropin"
systemctl daemon-reload
systemctl start "$unit"
