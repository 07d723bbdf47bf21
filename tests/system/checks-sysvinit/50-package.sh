# The package's life under sysvinit: an upgrade restarts velkd, and moves
# the logs that the earlier init script kept in /var/lib/velkd into
# /var/log/velkd (lib/check.sh's check_moved); dpkg -r
# stops it and keeps the logs, the init script (a conffile) and its rc
# links, and the script then exits 0 and starts nothing (debhelper's postrm
# also takes its execute bit, so rc skips it, and it is run here through
# sh, as an administrator would have to); dpkg -P removes the
# logs, the script and its links; a fresh install starts velkd again, which
# the second boot finds running.
# shellcheck source=../lib/check.sh
source "$VELK_CHECK_LIB"
# shellcheck source=../lib/sysvinit.sh
source "$(dirname "$VELK_CHECK_LIB")/sysvinit.sh"

package() { dpkg-query -W -f '${Version} ${Status}' velkd 2>/dev/null; }

wait_until 10 beats 1
pid=$(velkd_pid)
# As an upgrade from the earlier layout finds the host: no /var/log/velkd.
service velkd stop >/dev/null
rm -rf "$logs"
plant_earlier_logs /var/lib/velkd velkd:velkd
dpkg -i "$VELK_DEB_UPGRADE" >/dev/null 2>&1
wait_until 5 started_anew "$pid"
check package-upgrade "upgrade: $(package); pid $pid -> $(velkd_pid), velklog.txt begins \"$(head -n 1 "$velklog")\"" started_anew "$pid"
check_moved package-upgrade-moves-logs "upgrade after an install whose init script ran velkd in /var/lib/velkd"

wait_until 10 beats 1
dpkg -r velkd >/dev/null 2>&1
check package-remove-stops "$(package); processes: $(pgrep -x velkd | paste -sd' ')" no_velkd
kept() { [[ -s $velklog && -s $eventlog && -f $initd && -n $(links) ]]; }
check package-remove-keeps "kept: $(existing "$velklog" "$eventlog" "$initd") (mode $(stat -c %a "$initd" 2>&1)), last line \"$(tail -n 1 "$velklog")\"; links: $(links)" kept

lines=$(wc -l <"$velklog")
statuses=
for action in start restart status stop; do
  status=0
  sh "$initd" "$action" >/dev/null 2>&1 || status=$?
  statuses+="$action $status, "
done
# Nothing may start after the script returned: a velkd started in the
# background would show within a second.
started=no
some_velkd() { ! no_velkd; }
wait_until 1.5 some_velkd && started=yes
did_nothing() { [[ $statuses == "start 0, restart 0, status 0, stop 0, " && $started == no && $(wc -l <"$velklog") == "$lines" ]]; }
check package-removed-script "after dpkg -r, sh $initd: ${statuses%, }; velkd started: $started; velklog.txt $lines -> $(wc -l <"$velklog") lines" \
  did_nothing

dpkg -P velkd >/dev/null 2>&1
left=$(existing "$logs" /var/lib/velkd "$initd" /etc/logrotate.d/velkd /usr/bin/velkd)
purged() { [[ -z $left && -z $(links) ]] && no_velkd; }
check package-purge "after dpkg -P: \"$(package)\", left: ${left:-nothing}; rc links: $(links)" purged

dpkg -i "$VELK_DEB" >/dev/null 2>&1
wait_until 5 started_anew 0
installed_again() { started_anew 0 && [[ -n $(links) ]]; }
check package-install-again "after the purge, dpkg -i: $(package); $(describe "$(velkd_pid)"); links: $(links)" installed_again
