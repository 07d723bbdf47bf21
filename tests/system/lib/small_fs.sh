# shellcheck shell=bash disable=SC2034  # the checks use these names
# A small real file system over velkd's logs directory, for the full-disk
# checks: ext4 with 1 KiB blocks on a loop device inside the guest, no
# journal and no reserved blocks, so root can fill it to the last block.
small_dir=/var/log/velkd
small_image=/root/small.ext4

mount_small_fs() {
  rm -f "$small_image"
  truncate -s 2M "$small_image"
  mkfs.ext4 -q -F -b 1024 -m 0 -O ^has_journal "$small_image"
  mount -o loop "$small_image" "$small_dir"
}
# Fills the file system to its last block.
fill_small_fs() {
  dd if=/dev/zero of="$small_dir/filler" bs=1024 2>/dev/null || true
  sync
}
unmount_small_fs() {
  umount "$small_dir"
  rm -f "$small_image"
}
