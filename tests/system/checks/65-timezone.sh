# timedatectl set-timezone changes only /etc/localtime; Debian 12's
# /etc/timezone keeps naming the guest's zone. After a restart, velkd's
# heartbeat lines are the host's new local time, as date shows it, and the
# run's first event-log entry says that /etc/localtime was used. Debian 13
# has no /etc/timezone: there /etc/localtime alone names the zone, and the
# first entry is the usual one. The guest's
# zone is then set back, for the checks after this one, and velkd agrees
# with it again, without that entry.
# shellcheck source=../lib/check.sh
source "$VELK_CHECK_LIB"

format='%-d-%-m-%y %H:%M:%S'
# The file velkd compares with /etc/localtime; empty where it is absent.
named_zone() { cat /etc/timezone 2>/dev/null || true; }
guest_zone=$(named_zone)
if [[ -z $guest_zone ]]; then
  guest_zone=$(readlink /etc/localtime) guest_zone=${guest_zone#*/zoneinfo/}
fi

# Restarts velkd and waits for its first heartbeat line. Sets line to it,
# and lower and upper to date's text just before the last read of
# velklog.txt that did not find it and just after the read that did: the
# line was written between the two, so it reads as one of them.
restart_and_take_a_beat() {
  local pid stamp
  pid=$(prop MainPID)
  systemctl restart "$unit"
  line=
  wait_until 10 started_anew "$pid" || return 1
  lower=$(date +"$format")
  local count
  count=$(wc -l <"$velklog")
  for _ in $(seq 50); do
    stamp=$(date +"$format")
    line=$(sed -n "$((count + 1))p" "$velklog")
    upper=$(date +"$format")
    [[ -n $line ]] && return 0
    lower=$stamp
    sleep 0.1
  done
  return 1
}

# The text of the first entry of velkd.log.
first_entry() { head -n 1 "$eventlog" | sed 's/^velkd \[[^]]*\] //'; }

timedatectl set-timezone Asia/Tokyo
restart_and_take_a_beat
check timezone-heartbeat "date $(date +%Z), velkd's line '$line', date before '$lower', after '$upper'" \
  [ -n "$line" -a \( "$line" = "$lower" -o "$line" = "$upper" \) ]
expected="Time zone: /etc/timezone names $guest_zone, whose zone data differ from /etc/localtime; /etc/localtime is used"
[[ $(named_zone) == "$guest_zone" ]] || expected="Daemon TDaemon1 current status: Start Pending"
check timezone-entry "/etc/timezone: $(named_zone || true)${guest_zone:+, guest zone $guest_zone}; first entry: $(first_entry)" \
  [ "$(first_entry)" = "$expected" ]

timedatectl set-timezone "$guest_zone"
restart_and_take_a_beat
check timezone-restored "date $(date +%Z), velkd's line '$line', date before '$lower', after '$upper'; first entry: $(first_entry)" \
  [ -n "$line" -a \( "$line" = "$lower" -o "$line" = "$upper" \) -a "$(first_entry)" = "Daemon TDaemon1 current status: Start Pending" ]
