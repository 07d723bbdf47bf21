#include "velk/rtl/time/zone_rules.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "velk/rtl/time/civil_date.h"

namespace velk::rtl {

namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;
// Beyond some thirty million years from 1970 no year is kept: the day counts
// of its bounds would come near the limits of the types.
constexpr std::int64_t kFarSeconds = std::int64_t{1} << 50;

}  // namespace

ZoneRules::ZoneRules(std::vector<std::int64_t> transition_times, std::vector<std::int32_t> transition_offsets,
                     std::int32_t initial_offset, std::optional<PosixTzRule> later_rule,
                     std::vector<LeapSecond> leap_seconds)
    : times_(std::move(transition_times)),
      offsets_(std::move(transition_offsets)),
      initial_offset_(initial_offset),
      later_rule_(later_rule),
      leap_seconds_(std::move(leap_seconds)) {}

std::int32_t ZoneRules::OffsetFromData(std::int64_t utc_seconds) const noexcept {
  if (later_rule_ && !times_.empty() && utc_seconds >= times_.back()) return later_rule_->OffsetAt(utc_seconds);
  const auto after = std::upper_bound(times_.begin(), times_.end(), utc_seconds);
  if (after == times_.begin()) return initial_offset_;
  return offsets_[static_cast<std::size_t>(after - times_.begin() - 1)];
}

std::int32_t ZoneRules::OffsetKeepingSpan(std::int64_t utc_seconds) const noexcept {
  const std::int32_t offset = OffsetFromData(utc_seconds);
  if (utc_seconds < -kFarSeconds || utc_seconds > kFarSeconds) return offset;
  const std::int64_t year = YearOfInstant(utc_seconds);
  YearOffsets kept;
  kept.begin = DaysFromCivil(year, 1, 1) * kSecondsPerDay;
  kept.end = DaysFromCivil(year + 1, 1, 1) * kSecondsPerDay;

  // The offset changes only at a transition, or at a change of the rule
  // after the last transition: those inside the year are looked at in time
  // order, and each that moves the offset becomes a step.
  std::array<std::int64_t, YearOffsets::kMaxSteps + PosixTzRule::kSequenceSize> candidates{};
  std::size_t count = 0;
  const auto first = std::upper_bound(times_.begin(), times_.end(), kept.begin);
  const auto last = std::lower_bound(first, times_.end(), kept.end);
  if (last - first > YearOffsets::kMaxSteps) return offset;
  for (auto time = first; time != last; ++time) candidates[count++] = *time;
  if (later_rule_ && !times_.empty() && kept.end > times_.back()) {
    for (const std::int64_t change : later_rule_->ChangesNear(utc_seconds)) {
      if (change > kept.begin && change < kept.end && change > times_.back()) candidates[count++] = change;
    }
  }
  std::sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(count));
  kept.initial = OffsetFromData(kept.begin);
  std::int32_t current = kept.initial;
  for (std::size_t i = 0; i < count; ++i) {
    const std::int32_t next = OffsetFromData(candidates[i]);
    if (next == current) continue;
    if (kept.steps == YearOffsets::kMaxSteps) return offset;
    kept.at[static_cast<std::size_t>(kept.steps)] = candidates[i];
    kept.offset[static_cast<std::size_t>(kept.steps)] = next;
    ++kept.steps;
    current = next;
  }
  span_.Keep(kept.SpanAt(utc_seconds));
  return offset;
}

LeapShift ZoneRules::LeapFromRecords(std::int64_t clock_seconds) const noexcept {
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
