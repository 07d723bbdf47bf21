# The journal hears of velkd's failures and of its status changes, and of
# nothing else. With no room for "Start" (the small file system of the
# full-disk check, filled before the start), journalctl -u velkd -p err
# shows velkd's own "Disk Full", which neither of its files has room for; a
# run with room tells the journal its status changes at priority info, and
# no heartbeat.
# shellcheck source=../lib/check.sh
source "$VELK_CHECK_LIB"
# shellcheck source=../lib/small_fs.sh
source "$(dirname "$VELK_CHECK_LIB")/small_fs.sh"

# velkd's own lines in the unit's journal, of the run with the main pid $1,
# at the priorities $2 (one, or a range FROM..TO), as one line joined by "|".
own_lines() { journalctl -u "$unit" _PID="$1" -p "$2" -o cat --no-pager -q | paste -sd '|'; }
status_line() { echo "Daemon TDaemon1 current status: $1"; }
started() { [[ $(prop MainPID) != 0 ]]; }

systemctl stop "$unit"
mount_small_fs
fill_small_fs
# The start never becomes ready: it is not waited for.
systemctl start --no-block "$unit"
wait_until 5 started
pid=$(prop MainPID)
has_error() { [[ -n $(own_lines "$pid" err) ]]; }
wait_until 10 has_error
check journal-error "journalctl -u velkd -p err of the run with no room for \"Start\" (pid $pid): \"$(own_lines "$pid" err)\"; velklog.txt $(stat -c %s "$velklog") bytes, velkd.log $(stat -c %s "$eventlog") bytes" \
  [ "$(own_lines "$pid" err)" = "Disk Full" ]

# The stop runs the shutdown path, whose "Shutdown" finds no room either.
systemctl stop "$unit"
expected="$(status_line 'Start Pending')|Disk Full|$(status_line 'Stop Pending')|Disk Full|$(status_line Stopped)"
in_order() { [[ $(own_lines "$pid" info) == "$expected" ]]; }
wait_until 5 in_order
errors_alone() { [[ $(own_lines "$pid" err..err) == "Disk Full|Disk Full" ]]; }
check journal-priorities "the run's lines at info and above: \"$(own_lines "$pid" info)\"; at err exactly: \"$(own_lines "$pid" err..err)\"" \
  errors_alone
unmount_small_fs

systemctl start "$unit"
pid=$(prop MainPID)
wait_until 10 beats 3
lines=$(own_lines "$pid" debug)
only_statuses() { [[ $lines == "$(status_line 'Start Pending')|$(status_line Running)" && $(own_lines "$pid" info..info) == "$lines" ]]; }
check journal-no-heartbeat "the lines of a run with room (pid $pid) after $(grep -cv -e '^Start$' "$velklog") heartbeats: \"$lines\", at info exactly: \"$(own_lines "$pid" info..info)\"" \
  only_statuses
