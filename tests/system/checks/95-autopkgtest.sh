# The package's own tests (debian/tests) pass, run by autopkgtest on this
# guest, velkd installed by autopkgtest from nothing (lib/autopkgtest.sh).
# shellcheck source=../lib/check.sh
source "$VELK_CHECK_LIB"
# shellcheck source=../lib/autopkgtest.sh
source "$(dirname "$VELK_CHECK_LIB")/autopkgtest.sh"

run_autopkgtest
