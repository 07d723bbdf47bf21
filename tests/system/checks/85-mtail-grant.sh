# mtail reads velkd's event log with the grant that docs/fleet.md gives, and
# nothing wider: the group adm, which owns velkd's folder (mode 0750) and
# files (mode 0640) as it owns Debian's other logs, and of which Debian's
# mtail package makes the user mtail a member when it installs; mtail
# reads /var/log/velkd/velkd.log with it; no capability, no mount, no
# drop-in. Everything is undone at the end.
# shellcheck source=../lib/check.sh
source "$VELK_CHECK_LIB"

group=adm
member() { [[ " $(id -Gn mtail) " == *" $group "* ]]; }
packaged=no
member && packaged=yes
check mtail-grant-by-package "groups of mtail as its package made them: $(id -Gn mtail)" [ "$packaged" = yes ]
# An mtail installed before its package did so is granted by hand.
[[ $packaged == yes ]] || adduser --quiet mtail "$group"
cp /etc/default/mtail /root/mtail.default
printf 'LOGS=%s\nHOST=127.0.0.1\nPORT=3903\n' "$eventlog" >/etc/default/mtail
wait_until 10 beats 2
systemctl restart mtail

# The value of the metric $1 that mtail exports; empty while it does not.
metric() {
  local reply
  reply=$( (exec 3<>/dev/tcp/127.0.0.1/3903 && printf 'GET /metrics HTTP/1.0\r\n\r\n' >&3 && cat <&3) 2>/dev/null) || return 0
  sed -n "s/^$1{[^}]*} //p; s/^$1 //p" <<<"$reply" | tr -d '\r' | head -n 1
}
counted() { [[ $(metric velkd_heartbeats_total) -ge $1 ]] 2>/dev/null; }

files=$(stat -L -c '%n %a %U:%G' "$logs" "$velklog" "$eventlog" | paste -sd' ')
check mtail-grant-files "$files" \
  [ "$(stat -L -c '%a %U:%G' "$logs" "$velklog" "$eventlog" | paste -sd' ')" = "750 velkd:$group 640 velkd:$group 640 velkd:$group" ]

wait_until 15 counted 1
first=$(metric velkd_heartbeats_total)
wait_until 10 counted $((first + 2))
second=$(metric velkd_heartbeats_total)
check mtail-grant-reads "velkd_heartbeats_total $first, then $second; mtail: $(systemctl is-active mtail)" \
  [ "${second:-0}" -ge $((${first:-0} + 2)) -a "${first:-0}" -ge 1 ]

pid=$(systemctl show -p MainPID --value mtail)
caps=$(sed -n 's/^CapEff:\t//p' "/proc/$pid/status")
check mtail-grant-no-capability "mtail ($(cat "/proc/$pid/comm"), user $(stat -c %U "/proc/$pid")) CapEff $caps, groups $(id -Gn mtail) + $(sed -n 's/^Groups:\t//p' "/proc/$pid/status")" \
  [ "$caps" = 0000000000000000 ]

# The group is what opens the file: as the user mtail with the group velkd
# the event log reads, without it neither the log nor the folder does; and
# with the group mtail can neither write the log nor make a file beside it.
as_mtail() { setpriv --reuid=mtail --regid=mtail "$@"; }
with_group=no without_group=no appends=no creates=no
as_mtail --groups="$group" head -c 1 "$eventlog" >/dev/null 2>&1 && with_group=yes
as_mtail --clear-groups head -c 1 "$eventlog" >/dev/null 2>&1 && without_group=yes
as_mtail --groups="$group" dd of="$eventlog" oflag=append conv=notrunc count=0 status=none 2>/dev/null && appends=yes
as_mtail --groups="$group" touch "$logs/written-by-mtail" 2>/dev/null && creates=yes
rm -f "$logs/written-by-mtail"
check mtail-grant-narrow "mtail reads $eventlog with the group: $with_group, without it: $without_group; with the group it appends to it: $appends, creates a file beside it: $creates" \
  [ "$with_group/$without_group/$appends/$creates" = "yes/no/no/no" ]

# Undone: mtail stopped and configured as it was, and in the group adm as
# its package left it.
systemctl stop mtail
mv /root/mtail.default /etc/default/mtail
[[ $packaged == yes ]] || deluser --quiet mtail "$group"
groups_now=$(id -Gn mtail)
owners=$(stat -L -c '%U:%G' "$velklog" "$eventlog" | paste -sd' ')
undone() {
  [[ $(member && echo yes || echo no) == "$packaged" && $(systemctl is-active mtail) != active && $owners == "velkd:$group velkd:$group" ]]
}
check mtail-grant-undone "groups of mtail: $groups_now; mtail $(systemctl is-active mtail); velkd's files: $owners, velkd $(prop ActiveState)" \
  undone
