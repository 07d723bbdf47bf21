# Rotation under the init script: logrotate -f of the installed file, twice
# while velkd runs. No heartbeat is lost or repeated across the pieces of
# either file, both files hold the same heartbeats, and the heartbeats go on
# after each rotation.
# shellcheck source=../lib/check.sh
source "$VELK_CHECK_LIB"
# shellcheck source=../lib/sysvinit.sh
source "$(dirname "$VELK_CHECK_LIB")/sysvinit.sh"

wait_until 10 beats 2
rotate() { logrotate -f -s /root/logrotate.state /etc/logrotate.d/velkd; }
# After a rotation velklog.txt is emptied, and refills: two new heartbeats.
rotate_and_go_on() { rotate && wait_until 5 beats 2; }
went_on=no
rotate_and_go_on && rotate_and_go_on && went_on=yes
beats_after=$(grep -cv -e '^Start$' -e '^Shutdown$' "$velklog")
service velkd stop >/dev/null
check_rotation
check rotation-goes-on "two heartbeats after each rotation: $went_on; $beats_after in velklog.txt at the end" [ "$went_on" = yes ]
modes=$(stat -c '%n %a %U:%G' "$logs"/velklog.txt* "$logs"/velkd.log* | paste -sd' ')
all_0640() { ! stat -c '%a %U' "$logs"/velklog.txt* "$logs"/velkd.log* | grep -qvx "640 $user"; }
check rotation-modes "$modes" all_0640
rm -f "$logs"/*.1 "$logs"/*.gz
service velkd start >/dev/null
