# shellcheck shell=bash
# What the checks that run the package's own tests share: autopkgtest on
# this guest as its testbed, through its null runner. The guest is the
# whole machine that the tests' isolation-machine asks for, thrown away
# after the run, which the null runner cannot know: the restriction is
# ignored by name. velkd is purged first, so that autopkgtest installs the
# package under test itself, as Debian's CI does. The guest has no network:
# apt reads no source but the packages that autopkgtest hands it.

# run_autopkgtest: runs the tests, then checks autopkgtest-<test> for each
# test of debian/tests/control by autopkgtest's summary ("PASS", or "PASS
# (superficial)" for a superficial test).
run_autopkgtest() {
  local out summary=/root/autopkgtest-summary status=0 test line
  dpkg -P velkd >/dev/null 2>&1
  mkdir -p /root/apt-sources
  mv /etc/apt/sources.list /etc/apt/sources.list.d/* /root/apt-sources/ 2>/dev/null
  out=$(timeout 150 autopkgtest --ignore-restrictions=isolation-machine --summary-file="$summary" \
    --output-dir=/root/autopkgtest-out "$VELK_SOURCE/" "$VELK_DEB" -- null 2>&1) || status=$?
  mv /root/apt-sources/sources.list /etc/apt/ 2>/dev/null
  mv /root/apt-sources/* /etc/apt/sources.list.d/ 2>/dev/null
  echo "$out" | tail -n 60 >&2
  while read -r test; do
    line=$(grep -E "^$test +" "$summary" 2>/dev/null | tr -s ' ')
    check "autopkgtest-$test" "autopkgtest (status $status, $(dpkg-query -W -f '${Version}' velkd 2>/dev/null)): ${line:-no result}; $(grep -E '^(ok|FAILED): ' /root/autopkgtest-out/"$test"-stdout /root/autopkgtest-out/"$test"-stderr 2>/dev/null | sed 's/^[^:]*://' | paste -sd';')" \
      [ "${line% (superficial)}" = "$test PASS" ]
  done < <(sed -n 's/^Tests: //p' "$VELK_SOURCE/debian/tests/control")
}
