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
