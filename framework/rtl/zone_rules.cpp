#include "framework/rtl/zone_rules.h"

#include <algorithm>
#include <utility>

namespace velk::rtl {

ZoneRules::ZoneRules(std::vector<std::int64_t> transition_times, std::vector<std::int32_t> transition_offsets,
                     std::int32_t initial_offset, std::optional<PosixTzRule> later_rule)
    : times_(std::move(transition_times)),
      offsets_(std::move(transition_offsets)),
      initial_offset_(initial_offset),
      later_rule_(later_rule) {}

std::int32_t ZoneRules::OffsetAt(std::int64_t utc_seconds) const noexcept {
  if (later_rule_ && !times_.empty() && utc_seconds >= times_.back()) return later_rule_->OffsetAt(utc_seconds);
  const auto after = std::upper_bound(times_.begin(), times_.end(), utc_seconds);
  if (after == times_.begin()) return initial_offset_;
  return offsets_[static_cast<std::size_t>(after - times_.begin() - 1)];
}

}  // namespace velk::rtl
