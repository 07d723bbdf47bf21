# systemctl stop: "Shutdown", then at most one heartbeat line; the unit is
# inactive, not failed, and velkd exited with status 0.
# shellcheck source=../lib/check.sh
source "$VELK_CHECK_LIB"

wait_until 10 beats 2
t0=$(now)
systemctl stop "$unit"
took=$(seconds "$t0")
after=$(awk 'seen { n++ } /^Shutdown$/ { seen = 1 } END { print seen ? n + 0 : "none" }' "$velklog")
check stop-time "systemctl stop took $took s" at_most "$took" 2
check stop-shutdown "lines after Shutdown: $after; last lines: $(tail -n 3 "$velklog" | paste -sd'|')" [ "$after" = 0 -o "$after" = 1 ]
# The exit status may be collected just after the unit went inactive.
exited() { [[ $(prop ExecMainCode) != 0 ]]; }
wait_until 2 exited
result="ActiveState=$(prop ActiveState) Result=$(prop Result) ExecMainCode=$(prop ExecMainCode) ExecMainStatus=$(prop ExecMainStatus)"
check stop-status "$result (code 1: exited)" [ "$result" = "ActiveState=inactive Result=success ExecMainCode=1 ExecMainStatus=0" ]
systemctl start "$unit"
