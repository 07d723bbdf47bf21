# No room to write "Start": velkd never becomes ready, systemctl start fails
# after TimeoutStartSec, and Restart tries again; with room again, it runs.
# shellcheck source=../lib/check.sh
source "$VELK_CHECK_LIB"
# shellcheck source=../lib/small_fs.sh
source "$(dirname "$VELK_CHECK_LIB")/small_fs.sh"

systemctl stop "$unit"
mount_small_fs
fill_small_fs
restarts=$(prop NRestarts)
t0=$(now)
if out=$(systemctl start "$unit" 2>&1); then started=yes; else started=no; fi
took=$(seconds "$t0")
result=$(journal_since "$t0" | grep -m 1 'Failed with result' | cut -d' ' -f3-)
timed_out() { [[ $started == no && $result == *"'timeout'"* ]] && at_most 10 "$took"; }
check no-room-start "systemctl start failed after $took s: \"$(head -n 1 <<<"$out")\" \"$result\"" timed_out
again() { (($(prop NRestarts) > restarts)); }
wait_until 15 again
check no-room-retry "NRestarts $restarts -> $(prop NRestarts): $(journal_since "$t0" | grep -m 1 'Scheduled restart' | cut -d' ' -f3-)" again
rm -f "$small_dir/filler"
t1=$(now)
wait_until 30 started_anew 0
check no-room-recovers "running $(seconds "$t1") s after the disk had room again, velklog.txt begins \"$(head -n 1 "$velklog")\"" started_anew 0
systemctl stop "$unit"
unmount_small_fs
systemctl start "$unit"
