# shellcheck shell=bash
# What the .ci/check-* scripts share: failing with the script's name, the
# files under a folder, and running a command that must succeed silently.

fail() {
  echo "${0##*/}: $*" >&2
  exit 1
}

# Lists the files under $1, relative to it, sorted.
tree_of() { (cd "$1" && find . -type f | sed 's|^\./||' | sort); }

# expect_tree <folder> <files, one a line>: the folder holds those files only.
expect_tree() {
  local root=$1 expected=$2 actual
  actual=$(tree_of "$root")
  [[ "$actual" == "$expected" ]] || fail "installed tree under $root:"$'\n'"$actual"$'\n'"expected:"$'\n'"$expected"
}

# Passes only when the command also prints nothing: systemd-analyze and
# groff report some faults as warnings with status 0.
silent() {
  local out
  out=$("$@" 2>&1) || fail "$* failed:"$'\n'"$out"
  [[ -z "$out" ]] || fail "$* warned:"$'\n'"$out"
}

# Puts $1 before every line of standard input.
under() { local line; while read -r line; do echo "$1$line"; done; }

# The framework's installed headers, under include/velk, one a line.
framework_headers() {
  printf '%s\n' components/class_name.h components/component.h components/creation.h components/published.h \
    components/stored_description.h daemons/application.h daemons/daemon.h daemons/daemon_def.h \
    daemons/event_log.h daemons/registry.h rtl/config.h rtl/exception.h rtl/file.h rtl/program.h rtl/status.h rtl/text_file.h \
    rtl/time/clock.h rtl/time/digits.h rtl/time/local_time.h rtl/time/posix_tz_rule.h rtl/time/tzif.h \
    rtl/time/year_offsets.h rtl/time/zone_rules.h
}

# framework_tree <libdir> <guide> [<build type>]: the files of the
# framework's install, relative to the prefix, sorted; <guide> is the path
# of framework.md, and the build type (release by default, in lower case)
# names the CMake package's file of targets.
framework_tree() {
  {
    framework_headers | under include/velk/
    under "$1/" <<<"cmake/velk/VelkEmbed.cmake
cmake/velk/embed_description.cmake
cmake/velk/velkConfig.cmake
cmake/velk/velkConfigVersion.cmake
cmake/velk/velkTargets-${3:-release}.cmake
cmake/velk/velkTargets.cmake
libvelk.a
pkgconfig/velk.pc"
    echo "$2"
  } | sort
}
