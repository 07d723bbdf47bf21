# A second boot of the same image starts velkd at boot: it is running when
# the runner starts, since before multi-user.target was reached.
# shellcheck source=../../lib/check.sh
source "$VELK_CHECK_LIB"

boot_id=$(cat /proc/sys/kernel/random/boot_id)
wait_until 10 beats 1
started=$(prop ActiveEnterTimestampMonotonic)
target=$(systemctl show -p ActiveEnterTimestampMonotonic --value multi-user.target)
before_target() { running && [[ $boot_id != "$VELK_FIRST_BOOT_ID" && $started -gt 0 && $started -le $target ]]; }
check boot-starts "boot $boot_id (first $VELK_FIRST_BOOT_ID): velkd active since $((started / 1000)) ms, multi-user.target since $((target / 1000)) ms; $(dpkg-query -W -f '${Version}' velkd), first line \"$(head -n 1 "$velklog")\"" \
  before_target
