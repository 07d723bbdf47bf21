#include "framework/rtl/zone_rules.h"

#include <algorithm>
#include <utility>

namespace velk::rtl {

ZoneRules::ZoneRules(std::vector<std::int64_t> transition_times, std::vector<std::int32_t> transition_offsets,
                     std::int32_t initial_offset, std::optional<PosixTzRule> later_rule,
                     std::vector<LeapSecond> leap_seconds)
    : times_(std::move(transition_times)),
      offsets_(std::move(transition_offsets)),
      initial_offset_(initial_offset),
      later_rule_(later_rule),
      leap_seconds_(std::move(leap_seconds)) {}

std::int32_t ZoneRules::OffsetAt(std::int64_t utc_seconds) const noexcept {
  if (later_rule_ && !times_.empty() && utc_seconds >= times_.back()) return later_rule_->OffsetAt(utc_seconds);
  const auto after = std::upper_bound(times_.begin(), times_.end(), utc_seconds);
  if (after == times_.begin()) return initial_offset_;
  return offsets_[static_cast<std::size_t>(after - times_.begin() - 1)];
}

LeapShift ZoneRules::LeapAt(std::int64_t clock_seconds) const noexcept {
  // From the last record back, as the C library searches, so that a file
  // whose records do not ascend reads the same in both.
  std::size_t at = leap_seconds_.size();
  while (at > 0 && clock_seconds < leap_seconds_[at - 1].time) --at;
  if (at == 0) return {};
  std::size_t record = at - 1;
  LeapShift shift{leap_seconds_[record].correction, 0};
  const std::int32_t before = record == 0 ? 0 : leap_seconds_[record - 1].correction;
  if (clock_seconds != leap_seconds_[record].time || shift.correction <= before) return shift;
  // Records one second apart that each add one are seconds inserted in a
  // row: 23:59:60, then 23:59:61.
  shift.inserted = 1;
  // (Unsigned and wide arithmetic: a crafted file may hold any values.)
  auto follows = [this](std::size_t later) {
    const LeapSecond& one = leap_seconds_[later - 1];
    const LeapSecond& next = leap_seconds_[later];
    return static_cast<std::uint64_t>(next.time) - static_cast<std::uint64_t>(one.time) == 1 &&
           std::int64_t{next.correction} - one.correction == 1;
  };
  while (record > 0 && follows(record)) {
    ++shift.inserted;
    --record;
  }
  return shift;
}

}  // namespace velk::rtl
