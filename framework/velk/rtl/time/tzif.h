// Reader of compiled time-zone files (TZif, RFC 8536), versions 1 to 4 and
// later ones, which only append.
//
// A version 1 file gives its one block, with 32-bit transition times. A file
// of version 2 or later is read from its second block, with 64-bit times,
// and its footer, a POSIX TZ string for the instants after the last
// transition; its first block is only skipped, so a "slim" file, whose first
// block is empty, reads the same as a fat one. Leap-second records (the
// right/ zones, for a clock that counts leap seconds) are kept, to be applied
// as the C library applies them; the transition times of such a file count
// leap seconds too, so the offsets are looked up by the clock reading as it is.
//
// The reader trusts nothing in the file: every count is checked against the
// bytes actually present, every type index against the type count, and
// transitions must ascend; a file that fails any check is rejected as a
// whole. A footer that is missing, empty or not a rule the reader accepts
// only leaves the transitions alone in force, the last one's offset holding
// after it, since the data before it is sound.
#pragma once

// Internal to the framework, not its API: installed only because local_time.h includes it.

#include "velk/rtl/config.h"

#include <optional>
#include <string_view>

#include "velk/rtl/time/zone_rules.h"

namespace velk::rtl {

// Parses the bytes of a TZif file. The initial offset is that of the first
// type that is not daylight-saving time (the first type when all are).
// nullopt when the data is not TZif, is cut short, claims more than it holds,
// is inconsistent, or holds no types.
std::optional<ZoneRules> ParseTzif(std::string_view bytes);

}  // namespace velk::rtl
