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
pieces=$(cd "$state" && echo velklog.txt* velkd.log*)
# Each file's pieces, oldest first, as one stream.
whole() { zcat "$1.2.gz" 2>/dev/null; cat "$1.1" "$1"; }
# Heartbeat texts as sortable numbers: yymmddHHMMSS.
as_number() { awk '{ split($1, d, "-"); split($2, t, ":"); printf "%02d%02d%02d%02d%02d%02d\n", d[3], d[2], d[1], t[1], t[2], t[3] }'; }
beats_of_log=$(whole "$velklog" | grep -E '^[0-9]+-[0-9]+-[0-9]+' | as_number)
# The event log holds earlier runs too: its heartbeats from this run's first.
first_beat=$(head -n 1 <<<"$beats_of_log")
beats_of_events=$(whole "$eventlog" | sed -nE 's/^velkd \[[^]]* Info\] ([0-9]+-[0-9]+-[0-9]+( [0-9:]+)?)$/\1/p' | as_number |
  awk -v first="$first_beat" '$1 >= first')
repeated=$(uniq -d <<<"$beats_of_log" | wc -l)
unordered=$(sort -c <<<"$beats_of_log" 2>&1 | wc -l)
differ=$(diff <(echo "$beats_of_log") <(echo "$beats_of_events") | grep -c '^[<>]')
first=$(whole "$velklog" | awk 'NR == 1')
check rotation-pieces "$pieces" [ -f "$velklog.2.gz" -a -f "$velklog.1" -a -f "$eventlog.2.gz" -a -f "$eventlog.1" ]
check rotation-no-loss "$(wc -l <<<"$beats_of_log") heartbeats over three pieces, first line \"$first\", $repeated repeated, $unordered out of order, $differ differ from the event log's" \
  [ "$first/$repeated/$unordered/$differ" = "Start/0/0/0" ]
check rotation-goes-on "two heartbeats after each rotation: $went_on; $beats_after in velklog.txt at the end" [ "$went_on" = yes ]
modes=$(stat -c '%n %a %U:%G' "$state"/velklog.txt* "$state"/velkd.log* | paste -sd' ')
all_0640() { ! stat -c '%a %U' "$state"/velklog.txt* "$state"/velkd.log* | grep -qvx "640 $user"; }
check rotation-modes "$modes" all_0640
rm -f "$state"/*.1 "$state"/*.gz
service velkd start >/dev/null
