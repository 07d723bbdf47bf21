# Rotation: logrotate -f of the installed file, twice while velkd runs. No
# heartbeat is lost or repeated across the pieces of either file, both files
# hold the same heartbeats, and the heartbeats go on.
# shellcheck source=../lib/check.sh
source "$VELK_CHECK_LIB"

wait_until 10 beats 2
rotate() { logrotate -f -s /root/logrotate.state /etc/logrotate.d/velkd; }
# After each rotation, copytruncate leaves velklog.txt empty: two new
# heartbeats in it show velkd writing on.
rotate && wait_until 5 beats 2 && rotate && wait_until 5 beats 2
beats_after=$(grep -cv -e '^Start$' -e '^Shutdown$' "$velklog")
systemctl stop "$unit"
check_rotation
check rotation-goes-on "$beats_after heartbeats in velklog.txt within 5 s of the second rotation" [ "$beats_after" -ge 2 ]
rm -f "$logs"/*.1 "$logs"/*.gz
systemctl start "$unit"
