# dpkg -i enables and starts velkd, as a notify service with a 3 s watchdog
# whose status line quotes the last heartbeat.
# shellcheck source=../lib/check.sh
source "$VELK_CHECK_LIB"

if out=$(dpkg -i "$VELK_DEB" 2>&1); then
  pass install-dpkg "dpkg -i $(dpkg-query -W -f '${Package} ${Version}' velkd): $(dpkg-query -W -f '${Status}' velkd)"
else
  fail install-dpkg "dpkg -i failed: $out"
fi
enabled=$(systemctl is-enabled "$unit" 2>&1)
check install-enabled "systemctl is-enabled: $enabled" [ "$enabled" = enabled ]
wait_until 5 beats 1
check install-started "ActiveState=$(prop ActiveState) SubState=$(prop SubState)" running
type=$(prop Type) watchdog=$(prop WatchdogUSec)
check install-notify "Type=$type WatchdogUSec=$watchdog" [ "$type $watchdog" = "notify 3s" ]

# The status and the file are read one after the other, so a heartbeat may
# come between them: a few tries, and the verdict is that of the tries (a
# read after a matching one may fall between two heartbeats again).
status_matches() {
  status=$(prop StatusText) line=$(tail -n 1 "$velklog")
  [[ $status == "Last heartbeat $line" ]]
}
matched=no
wait_until 5 status_matches && matched=yes
check install-status "StatusText \"$status\", last line of velklog.txt \"$line\"" [ "$matched" = yes ]
