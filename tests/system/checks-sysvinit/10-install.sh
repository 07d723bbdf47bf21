# The guest runs sysvinit as PID 1 and no systemd; dpkg -i creates the
# system user, links the init script into the runlevels and starts velkd as
# that user with the group adm in /var/log/velkd (mode 0750), its files
# velkd:adm with mode 0640.
# shellcheck source=../lib/check.sh
source "$VELK_CHECK_LIB"
# shellcheck source=../lib/sysvinit.sh
source "$(dirname "$VELK_CHECK_LIB")/sysvinit.sh"

init=$(readlink -f /proc/1/exe)
owner=$(dpkg -S "$init" 2>/dev/null | cut -d: -f1)
# udev's daemon is named systemd-udevd, and runs under sysvinit too; no
# service manager of systemd's may run.
managers=$(pgrep -x -d' ' systemd)
check pid1-sysvinit "PID 1 $init from ${owner:-no package}; /run/systemd/system: $([[ -d /run/systemd/system ]] && echo yes || echo no); systemd managers: ${managers:-none}; processes named systemd*: $(pgrep -l systemd | paste -sd' ')" \
  [ "$owner" = sysvinit-core -a ! -d /run/systemd/system -a -z "$managers" ]

if out=$(dpkg -i "$VELK_DEB" 2>&1); then
  pass install-dpkg "dpkg -i $(dpkg-query -W -f '${Package} ${Version}' velkd): $(dpkg-query -W -f '${Status}' velkd)"
else
  fail install-dpkg "dpkg -i failed: $out"
fi
entry=$(getent passwd "$user")
uid=$(cut -d: -f3 <<<"$entry")
system_user() { [[ -n $uid ]] && ((uid > 0 && uid < 1000)) && getent group "$user" >/dev/null; }
check install-user "passwd: ${entry:-none}; group: $(getent group "$user")" system_user

wait_until 5 beats 2
pid=$(velkd_pid)
as_user() { [[ -n $pid && $(stat -c %U "/proc/$pid") == "$user" && $(readlink "/proc/$pid/cwd") == "$logs" ]]; }
check install-started "$(describe "$pid"); $(grep -cv -e '^Start$' "$velklog" 2>/dev/null) heartbeats" as_user
check install-beats "velklog.txt begins \"$(head -n 1 "$velklog" 2>/dev/null)\", last \"$(tail -n 1 "$velklog" 2>/dev/null)\"; event log: $(tail -n 1 "$eventlog" 2>/dev/null)" \
  [ "$(head -n 1 "$velklog" 2>/dev/null)" = Start -a -s "$eventlog" ]

modes=$(stat -c '%n %a %U:%G' "$logs" "$velklog" "$eventlog" 2>&1 | paste -sd' ')
check install-modes "$modes" [ "$(stat -c '%a %U:%G' "$logs" "$velklog" "$eventlog" 2>/dev/null | paste -sd' ')" = "750 $user:adm 640 $user:adm 640 $user:adm" ]

linked() { [[ -n $(existing /etc/rc2.d/S*velkd) && -n $(existing /etc/rc0.d/K*velkd) && -n $(existing /etc/rc6.d/K*velkd) ]]; }
check install-rc-links "$(links)" linked
