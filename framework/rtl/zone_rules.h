// What local-time conversion needs from a zone: the UTC offsets in force at
// each instant, from the zone's transitions and the rule that follows them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "framework/rtl/posix_tz_rule.h"

namespace velk::rtl {

class ZoneRules {
 public:
  // UTC everywhere.
  ZoneRules() = default;
  // transition_times ascend, with one offset each. later_rule, when given,
  // decides the instants from the last transition on; it agrees with the
  // last transition's offset in a sound file.
  ZoneRules(std::vector<std::int64_t> transition_times, std::vector<std::int32_t> transition_offsets,
            std::int32_t initial_offset, std::optional<PosixTzRule> later_rule = std::nullopt);

  // The offset in seconds east of UTC at the instant utc_seconds: that of the
  // last transition at or before it, or from the last transition on the
  // later rule's, if there is one; before the first transition, or when
  // there is none (a later rule notwithstanding, as the C library has it),
  // the initial offset. Never allocates and makes no system call; safe to
  // call from any thread.
  std::int32_t OffsetAt(std::int64_t utc_seconds) const noexcept;

 private:
  std::vector<std::int64_t> times_;    // ascending
  std::vector<std::int32_t> offsets_;  // one per entry of times_
  std::int32_t initial_offset_ = 0;
  std::optional<PosixTzRule> later_rule_;
};

}  // namespace velk::rtl
