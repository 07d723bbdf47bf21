# The package's life, by its maintainer scripts: dpkg -r stops velkd and
# keeps the conffiles (the init script among them), the logs and the user;
# dpkg -i from there starts it again; dpkg -P removes everything but the
# user, the init script's rc links and /var/log/velkd too; a fresh
# install, the same version again and an upgrade each leave a new, running
# velkd, also where velkd was stopped before. The upgrade comes after the
# logs of an earlier install whose unit had DynamicUser=yes, in
# /var/lib/private/velkd and owned by 65534; a second upgrade while the
# earlier unit, with User=velkd, runs velkd in /var/lib/velkd; the install
# over a stopped velkd after such a unit's logs: each time they move into
# /var/log/velkd (lib/check.sh's check_moved).
# shellcheck source=../lib/check.sh
source "$VELK_CHECK_LIB"

conffiles=(/etc/logrotate.d/velkd /etc/mtail/velkd.mtail /etc/init.d/velkd)
wants=/etc/systemd/system/multi-user.target.wants/$unit
package() { dpkg-query -W -f '${Version} ${Status}' velkd 2>/dev/null; }
exists() { local f; for f in "$@"; do [[ -e $f || -L $f ]] || return 1; done; }
# What of the package is on the disk, of the paths given, one a line.
present() { local f; for f in "$@"; do [[ -e $f || -L $f ]] && echo "$f"; done; true; }
no_velkd() { ! pgrep -x velkd >/dev/null; }

dpkg -r velkd >/dev/null 2>&1
check package-remove-stops "$(package); ActiveState=$(prop ActiveState); processes: $(pgrep -x velkd | paste -sd' ')" no_velkd
check package-remove-keeps "kept: $(present "${conffiles[@]}" "$velklog" "$wants" | paste -sd' '); user: $(id velkd 2>&1)" \
  exists "${conffiles[@]}" "$velklog"

pid=0
dpkg -i "$VELK_DEB" >/dev/null 2>&1
wait_until 5 started_anew "$pid"
check package-reinstall-starts "after dpkg -r, dpkg -i: $(package); $(systemctl is-enabled "$unit"), ActiveState=$(prop ActiveState), first line \"$(head -n 1 "$velklog")\"" \
  started_anew "$pid"

dpkg -P velkd >/dev/null 2>&1
# The folders of earlier installs too, /var/lib/velkd and
# /var/lib/private/velkd, which the purge also removes.
left=$(present "${conffiles[@]}" "$logs" /var/lib/velkd /var/lib/private/velkd "$wants" /usr/lib/systemd/system/$unit /usr/bin/velkd \
  /etc/rc?.d/[SK]??velkd | paste -sd' ')
check package-purge "after dpkg -P: \"$(package)\", left: ${left:-nothing}; processes: $(pgrep -x velkd | paste -sd' ')" \
  [ -z "$left" -a -z "$(pgrep -x velkd)" ]

# install_and_check <name> <package file> <what the install is>: velkd runs anew.
install_and_check() {
  pid=$(prop MainPID)
  dpkg -i "$2" >/dev/null 2>&1
  wait_until 5 started_anew "$pid"
  check "$1" "$3: $(package); $(systemctl is-enabled "$unit"), main pid $pid -> $(prop MainPID), ActiveState=$(prop ActiveState)" \
    started_anew "$pid"
}
install_and_check package-install-fresh "$VELK_DEB" "fresh install"
check package-enabled "$wants -> $(readlink "$wants")" exists "$wants"
install_and_check package-install-same "$VELK_DEB" "the same version again"
# As an upgrade from an earlier layout finds the host: velkd stopped, no
# /var/log/velkd yet.
systemctl stop "$unit"
rm -rf "$logs"
plant_earlier_logs /var/lib/private/velkd 65534:65534
install_and_check package-upgrade "$VELK_DEB_UPGRADE" "upgrade"
check_moved package-upgrade-moves-logs "upgrade after an install whose unit had DynamicUser=yes"
# An upgrade finds the earlier velkd running (debhelper restarts a service
# after an upgrade, rather than stopping it first): the earlier unit's
# directives in a drop-in, gone before the upgrade, whose daemon-reload then
# reads the unit without it.
earlier=/etc/systemd/system/$unit.d/earlier-layout.conf
systemctl stop "$unit"
rm -rf "$logs"
plant_earlier_logs /var/lib/velkd velkd:velkd
mkdir -p "${earlier%/*}"
printf '[Service]\nGroup=velkd\nLogsDirectory=\nStateDirectory=velkd\nStateDirectoryMode=0750\nWorkingDirectory=/var/lib/velkd\nTemporaryFileSystem=\nBindPaths=\n' >"$earlier"
systemctl daemon-reload
systemctl start "$unit"
earlier_beats() {
  local n
  n=$(grep -cv '^Start$' /var/lib/velkd/velklog.txt 2>/dev/null)
  ((${n:-0} >= 1))
}
wait_until 10 earlier_beats
running_in="$(readlink "/proc/$(prop MainPID)/cwd") as $(stat -c %U:%G "/proc/$(prop MainPID)")"
rm -rf "${earlier%/*}"
install_and_check package-upgrade-running "$VELK_DEB_UPGRADE" "upgrade while velkd runs in $running_in"
check_moved package-upgrade-running-moves-logs "upgrade while the earlier unit ran velkd in $running_in"
# An enabled velkd that was stopped is started by the next install too.
systemctl stop "$unit"
rm -rf "$logs"
plant_earlier_logs /var/lib/velkd velkd:velkd
install_and_check package-install-stopped "$VELK_DEB_UPGRADE" "velkd stopped, then the same version again"
check_moved package-install-moves-logs "the same version again after an install whose unit had User=velkd"
