# velklog.txt in the guest's local time (a zone other than UTC), the event
# log's entries, both files' modes from the unit's UMask=0027, and their
# owner: the package's system user velkd and the group adm, which the
# unit's User= and Group= name, on disk as well as in velkd's view; velkd
# sees no other log of the host.
# shellcheck source=../lib/check.sh
source "$VELK_CHECK_LIB"

wait_until 10 beats 3
# The zone by the file glibc reads, which both releases have.
zone=$(readlink /etc/localtime) zone=${zone#*/zoneinfo/} offset=$(date +%z)
line=$(tail -n 1 "$velklog")
# The line must name one of the last three seconds, in glibc's local time.
local_time=no
for ago in 0 1 2; do
  [[ $line == "$(date -d "@$(($(date +%s) - ago))" '+%-d-%-m-%y %H:%M:%S')" ]] && local_time=yes
done
check files-local-time "zone $zone (UTC$offset), last line \"$line\", date says \"$(date '+%-d-%-m-%y %H:%M:%S')\", UTC $(date -u +%H:%M:%S)" \
  [ "$offset" != +0000 -a "$local_time" = yes ]
bad=$(grep -cvE '^(Start|[0-9]{1,2}-[0-9]{1,2}-[0-9]{2}( [0-9]{2}:[0-9]{2}:[0-9]{2})?)$' "$velklog")
check files-velklog "$(wc -l <"$velklog") lines, first \"$(head -n 1 "$velklog")\", $bad malformed" \
  [ "$(head -n 1 "$velklog")" = Start -a "$bad" = 0 ]

running_entries=$(grep -c 'Daemon TDaemon1 current status: Running$' "$eventlog")
beat_entries=$(grep -cF "Info] $(sed -n 2p "$velklog")" "$eventlog")
check files-event-log "$(wc -l <"$eventlog") entries, $running_entries \"Running\", $beat_entries for the first heartbeat; first: $(head -n 1 "$eventlog")" \
  [ "$running_entries" = 1 -a "$beat_entries" = 1 ]

modes=$(stat -L -c '%n %a %u:%g' "$velklog" "$eventlog" | paste -sd' ')
check files-modes "$modes" [ "$(stat -L -c %a "$velklog" "$eventlog" | paste -sd' ')" = "640 640" ]
owners=$(stat -L -c '%U:%G' "$velklog" "$eventlog" | paste -sd' ')
check files-owner "$owners; $(id velkd 2>&1); $(getent passwd velkd)" [ "$owners" = "velkd:adm velkd:adm" ]
# The group adm may read the host's logs; in velkd's mount namespace
# /var/log holds its own folder alone.
seen=$(nsenter --target "$(prop MainPID)" --mount ls -A /var/log 2>&1 | paste -sd' ')
check files-other-logs-hidden "/var/log in velkd's view: $seen; on the host: $(find /var/log -mindepth 1 -maxdepth 1 | wc -l) entries" [ "$seen" = velkd ]
