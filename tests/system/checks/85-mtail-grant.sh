# mtail reads velkd's event log with the grant that docs/fleet.md gives, and
# nothing wider: velkd's files in a fixed group (a drop-in for velkd.service,
# still DynamicUser and mode 0640), and for mtail that group plus a read-only
# mount of the state directory (a drop-in for mtail.service), no capability.
# Everything is undone at the end.
# shellcheck source=../lib/check.sh
source "$VELK_CHECK_LIB"

group=velkd-log
velkd_dropin=/etc/systemd/system/$unit.d/log-group.conf
mtail_dropin=/etc/systemd/system/mtail.service.d/velkd.conf
getent group "$group" >/dev/null || groupadd --system "$group"
mkdir -p "${velkd_dropin%/*}" "${mtail_dropin%/*}"
printf '[Service]\nGroup=%s\n' "$group" >"$velkd_dropin"
printf '[Unit]\nAfter=velkd.service\n\n[Service]\nSupplementaryGroups=%s\nBindReadOnlyPaths=/var/lib/private/velkd:/run/velkd\n' \
  "$group" >"$mtail_dropin"
cp /etc/default/mtail /root/mtail.default
printf 'LOGS=/run/velkd/velkd.log\nHOST=127.0.0.1\nPORT=3903\n' >/etc/default/mtail
systemctl daemon-reload
systemctl restart "$unit"
wait_until 10 beats 2
systemctl restart mtail

# The value of the metric $1 that mtail exports; empty while it does not.
metric() {
  local reply
  reply=$( (exec 3<>/dev/tcp/127.0.0.1/3903 && printf 'GET /metrics HTTP/1.0\r\n\r\n' >&3 && cat <&3) 2>/dev/null) || return 0
  sed -n "s/^$1{[^}]*} //p; s/^$1 //p" <<<"$reply" | tr -d '\r' | head -n 1
}
counted() { [[ $(metric velkd_heartbeats_total) -ge $1 ]] 2>/dev/null; }

files=$(stat -L -c '%n %a %U:%G' "$velklog" "$eventlog" | paste -sd' ')
check mtail-grant-files "$files" [ "$(stat -L -c '%a %G' "$velklog" "$eventlog" | paste -sd' ')" = "640 $group 640 $group" ]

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

# Inside mtail's mount namespace: the group is what opens the file, and the
# mount is read-only. Outside it, /var/lib/private stays closed to mtail.
as_mtail() { setpriv --reuid=mtail --regid=mtail "$@"; }
in_mtail() { nsenter -t "$pid" -m "$@"; }
with_group=no without_group=no outside=no writable=no
in_mtail setpriv --reuid=mtail --regid=mtail --groups="$group" head -c 1 /run/velkd/velkd.log >/dev/null 2>&1 && with_group=yes
in_mtail setpriv --reuid=mtail --regid=mtail --clear-groups head -c 1 /run/velkd/velkd.log >/dev/null 2>&1 && without_group=yes
as_mtail --groups="$group" head -c 1 "$eventlog" >/dev/null 2>&1 && outside=yes
in_mtail touch /run/velkd/written-by-root 2>/dev/null && writable=yes
check mtail-grant-narrow "mtail reads /run/velkd/velkd.log with the group: $with_group, without it: $without_group; reads $eventlog outside its mount: $outside; root writes in the mount: $writable" \
  [ "$with_group/$without_group/$outside/$writable" = "yes/no/no/no" ]

# Undone: mtail stopped and as it was, velkd's files back in its dynamic group.
systemctl stop mtail
mv /root/mtail.default /etc/default/mtail
rm -f "$velkd_dropin" "$mtail_dropin"
rmdir "${velkd_dropin%/*}" "${mtail_dropin%/*}" 2>/dev/null
systemctl daemon-reload
systemctl restart "$unit"
wait_until 10 beats 1
gid=$(getent group "$group" | cut -d: -f3)
groupdel "$group"
# A dynamic user's group has the number of the user.
owners=$(stat -L -c '%u:%g' "$velklog" "$eventlog" | paste -sd' ')
own_group=yes
for owner in $owners; do [[ ${owner%:*} == "${owner#*:}" && ${owner#*:} != "$gid" ]] || own_group=no; done
check mtail-grant-undone "owners after the drop-in is gone: $owners ($group was $gid); mtail $(systemctl is-active mtail)" \
  [ "$own_group" = yes ]
