# shellcheck shell=bash
# Shell functions of the system test's host side, sourced by tests/system/run
# tests/system/image and .ci/debian13-build.

say() { echo "system-test: $*" >&2; }
die() {
  say "$*"
  exit 1
}

# Prints the URI of the Debian archive that apt on this machine fetches its
# own release from (the suite of /etc/os-release's VERSION_CODENAME), read
# from its one-line and deb822 sources. Nothing of it is kept in the
# repository, so the test uses whatever mirror the host uses; the same
# archive serves the other releases (serves_suite tells).
debian_mirror() {
  local file codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [[ -n $codename ]] || return 0
  {
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [[ -f $file ]] || continue
      # deb [options] URI suite components...
      sed -E 's/#.*//; s/\[[^]]*\]//' "$file" | awk -v suite="$codename" '$1 == "deb" && $3 == suite {print $2}'
    done
    for file in /etc/apt/sources.list.d/*.sources; do
      [[ -f $file ]] || continue
      # Stanzas separated by blank lines; the first URI of a stanza whose
      # Suites include the codename and that is not disabled.
      awk -v suite="$codename" 'BEGIN {RS = ""; FS = "\n"}
        {
          uri = ""; found = 0; enabled = 1; deb = 0
          for (i = 1; i <= NF; i++) {
            line = $i; sub(/#.*/, "", line)
            if (line ~ /^Types:/ && line ~ /[ \t]deb([ \t]|$)/) deb = 1
            if (line ~ /^URIs:/) { split(line, w, /[ \t]+/); uri = w[2] }
            if (line ~ /^Suites:/ && line ~ ("[ \t]" suite "([ \t]|$)")) found = 1
            if (line ~ /^Enabled:[ \t]*no/) enabled = 0
          }
          if (deb && found && enabled && uri != "") print uri
        }' "$file"
    done
  } | head -n 1
}

# Whether the archive at URI $1 serves the suite $2 with an InRelease file
# signed by a key of the keyring $3 (the signed file is what debootstrap
# reads): fetched with apt's own downloader, so apt's proxy settings hold,
# and verified with gpgv. Says why not on standard error.
serves_suite() {
  local uri=$1 suite=$2 keyring=$3 tmp status=0
  tmp=$(mktemp -d)
  chmod 755 "$tmp"
  if ! /usr/lib/apt/apt-helper download-file "$uri/dists/$suite/InRelease" "$tmp/InRelease" >/dev/null 2>&1; then
    say "$uri serves no $suite (no dists/$suite/InRelease)"
    status=1
  elif ! gpgv --keyring "$keyring" "$tmp/InRelease" >/dev/null 2>&1; then
    say "$suite's InRelease at $uri is signed by no key of $keyring: a newer debian-archive-keyring is needed"
    status=1
  fi
  rm -rf "$tmp"
  return "$status"
}

# in_root <seconds> <root> <command> [<lower> <layer>]: runs the bash
# command in a chroot of <root>, inside a new mount and PID namespace where
# the root has /proc, /dev (the host's devices, a private /dev/pts and
# /dev/shm), its own /tmp and the host's DNS configuration; nothing is
# mounted outside it. With <lower>, <root> is first an overlay of <lower>
# (read only) and the folder <layer> (its upper and work folders), so
# <lower> stays as it was. Bounded to <seconds>; when it ends, by any path,
# every process of the namespace is killed (--kill-child ends its first
# one, and with it the rest) and its mounts vanish.
in_root() {
  local limit=$1
  shift
  # shellcheck disable=SC2016  # the inner bash expands them
  timeout --kill-after=10 "$limit" unshare --mount --pid --fork --kill-child --propagation private -- \
    bash -euc '
      root=$1
      if [[ -n $4 ]]; then
        mount -t overlay overlay -o "lowerdir=$4,upperdir=$5/upper,workdir=$5/work" "$root"
      fi
      mount -t proc proc "$root/proc"
      mount --bind /dev "$root/dev"
      mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
      mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
      mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
      cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
      exec chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        HOME=/root LANG=C.UTF-8 CMAKE_BUILD_PARALLEL_LEVEL="$3" DEBIAN_FRONTEND=noninteractive /bin/bash -euc "$2"
    ' in_root "$1" "$2" "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" "${3:-}" "${4:-}"
}

# Ends the process $1 and waits for it: SIGTERM, then SIGKILL after 5 s.
end_process() {
  local pid=$1 i
  kill -0 "$pid" 2>/dev/null || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for ((i = 0; i < 50; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# The guests, by name: the Debian suite each is built from, the init it
# boots (systemd or sysvinit) and the folder of checks it runs. Both systemd
# guests run checks/, so a check dropped there runs in each of them.
# shellcheck disable=SC2034  # used by the scripts that source this file
guests=(debian12 debian13 debian13-sysvinit)
guest_suite() {
  case $1 in
  debian12) echo bookworm ;;
  debian13 | debian13-sysvinit) echo trixie ;;
  *) return 1 ;;
  esac
}
guest_init() {
  case $1 in
  *-sysvinit) echo sysvinit ;;
  *) echo systemd ;;
  esac
}
guest_checks() {
  case $(guest_init "$1") in
  sysvinit) echo checks-sysvinit ;;
  *) echo checks ;;
  esac
}
