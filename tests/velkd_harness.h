// The end-to-end harness lives in tests/support/velkd_harness.h; this name
// stays only while a test still includes it by its old path.
#pragma once

#include "tests/support/velkd_harness.h"  // IWYU pragma: export
