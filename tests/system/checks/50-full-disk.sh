# A real full disk: a small ext4 (1 KiB blocks) mounted over the state
# directory and filled by root. The event log, which grows fastest, is the
# first file that needs a new block; StatusText names the failure, the
# watchdog ends the run, and velkd runs again.
# shellcheck source=../lib/check.sh
source "$VELK_CHECK_LIB"
# shellcheck source=../lib/small_fs.sh
source "$(dirname "$VELK_CHECK_LIB")/small_fs.sh"

systemctl stop "$unit"
mount_small_fs
systemctl start "$unit"
# The event log fills its first block after about fifteen heartbeats;
# velklog.txt, three times slower, has room for far more. The disk is
# filled while both have room for their next write.
near_block_end() { (($(stat -c %s "$eventlog") % 1024 >= 1024 - 3 * 60)); }
wait_until 30 near_block_end
pid=$(prop MainPID)
fill_small_fs
t0=$(now)
# The last status of this run: the one that names the failure, or a stale
# heartbeat's when the watchdog ends the run first.
failed_or_ended() {
  local now_status
  now_status=$(prop StatusText)
  [[ $(prop MainPID) == "$pid" ]] || return 0
  status=$now_status
  sizes="velklog.txt $(stat -c %s "$velklog") bytes, velkd.log $(stat -c %s "$eventlog") bytes"
  [[ $status != "Last heartbeat "* ]]
}
sizes="not read"
wait_until 8 failed_or_ended
check full-disk-status "StatusText \"$status\" $(seconds "$t0") s after the disk filled ($(df --output=avail -B1 "$small_dir" | tail -n 1 | tr -d ' ') bytes free; $sizes)" \
  [ "$status" = "Event log failed: Disk Full" ]
wait_until 15 started_anew "$pid"
check full-disk-restart "$(journal_since "$t0" | grep -m 1 -E 'Watchdog timeout|ABRT' | cut -d' ' -f3-); running again after $(seconds "$t0") s" \
  started_anew "$pid"
systemctl stop "$unit"
unmount_small_fs
systemctl start "$unit"
