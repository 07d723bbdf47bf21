# shellcheck shell=bash
# Shell functions of the system test's host side, sourced by tests/system/run
# and tests/system/image.

say() { echo "system-test: $*" >&2; }
die() {
  say "$*"
  exit 1
}

# Prints the URI of the Debian archive that apt on this machine fetches
# bookworm from, read from its one-line and deb822 sources. Nothing of it is
# kept in the repository, so the test uses whatever mirror the host uses.
debian_mirror() {
  local file
  {
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [[ -f $file ]] || continue
      # deb [options] URI suite components...
      sed -E 's/#.*//; s/\[[^]]*\]//' "$file" | awk '$1 == "deb" && $3 == "bookworm" {print $2}'
    done
    for file in /etc/apt/sources.list.d/*.sources; do
      [[ -f $file ]] || continue
      # Stanzas separated by blank lines; the first URI of a stanza whose
      # Suites include bookworm and that is not disabled.
      awk 'BEGIN {RS = ""; FS = "\n"}
        {
          uri = ""; suite = 0; enabled = 1; deb = 0
          for (i = 1; i <= NF; i++) {
            line = $i; sub(/#.*/, "", line)
            if (line ~ /^Types:/ && line ~ /[ \t]deb([ \t]|$)/) deb = 1
            if (line ~ /^URIs:/) { split(line, w, /[ \t]+/); uri = w[2] }
            if (line ~ /^Suites:/ && line ~ /[ \t]bookworm([ \t]|$)/) suite = 1
            if (line ~ /^Enabled:[ \t]*no/) enabled = 0
          }
          if (deb && suite && enabled && uri != "") print uri
        }' "$file"
    done
  } | head -n 1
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
