// Reader of compiled time-zone files (TZif, any version).
//
// Only the first block, with 32-bit transition times, is used; it has the
// same layout in every version. The reader trusts nothing in the file: every
// count is checked against the bytes actually present, every type index
// against the type count, and transitions must ascend. A file that fails any
// check is rejected as a whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace velk::rtl {

// What local-time conversion needs from a zone: the UTC offsets in force.
class ZoneRules {
 public:
  // UTC everywhere.
  ZoneRules() = default;
  ZoneRules(std::vector<std::int32_t> transition_times, std::vector<std::int32_t> transition_offsets,
            std::int32_t initial_offset);

  // The offset in seconds east of UTC at the instant utc_seconds: that of the
  // last transition at or before it; before the first transition, or when
  // there is none, the initial offset. Never allocates.
  std::int32_t OffsetAt(std::int64_t utc_seconds) const noexcept;

 private:
  std::vector<std::int32_t> times_;    // ascending
  std::vector<std::int32_t> offsets_;  // one per entry of times_
  std::int32_t initial_offset_ = 0;
};

// Parses the bytes of a TZif file. The initial offset is that of the first
// type that is not daylight-saving time (the first type when all are).
// nullopt when the data is not TZif, is cut short, claims more than it holds,
// is inconsistent, or holds no types.
std::optional<ZoneRules> ParseTzif(std::string_view bytes);

}  // namespace velk::rtl
