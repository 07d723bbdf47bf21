# A second boot of the same image starts velkd at boot: the rc scripts of
# runlevel 2 started it, before init started the runner, as the system user.
# shellcheck source=../../lib/check.sh
source "$VELK_CHECK_LIB"
# shellcheck source=../../lib/sysvinit.sh
source "$(dirname "$VELK_CHECK_LIB")/sysvinit.sh"

boot_id=$(cat /proc/sys/kernel/random/boot_id)
wait_until 10 beats 1
pid=$(velkd_pid)
ticks=$(getconf CLK_TCK)
# Start times in seconds since boot: velkd's and this check's runner's.
started_at() { awk -v hz="$ticks" '{ printf "%.2f", $22 / hz }' "/proc/$1/stat"; }
velkd_at=$([[ -n $pid ]] && started_at "$pid")
runner_at=$(started_at "$PPID")
at_boot() {
  [[ -n $pid && $boot_id != "$VELK_FIRST_BOOT_ID" && $(stat -c %U "/proc/$pid") == "$user" ]] && at_most "$velkd_at" "$runner_at"
}
service_status status
check boot-starts "boot $boot_id (first $VELK_FIRST_BOOT_ID): velkd started ${velkd_at:-never} s after boot, the runner $runner_at s; $(describe "$pid"); service velkd status $status; velklog.txt begins \"$(head -n 1 "$velklog")\"" \
  at_boot
