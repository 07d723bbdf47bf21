// What local-time conversion needs from a zone: the UTC offsets in force at
// each instant, from the zone's transitions and the rule that follows them,
// and the leap seconds of a zone whose clock counts them (the right/ zones).
#pragma once

// Internal to the framework, not its API: installed only because local_time.h includes it through tzif.h.

#include <cstdint>
#include <optional>
#include <vector>

#include "framework/rtl/time/posix_tz_rule.h"
#include "framework/rtl/time/year_offsets.h"

namespace velk::rtl {

// One leap-second record: from the clock reading `time` on, `correction`
// seconds in all have been inserted (less those removed).
struct LeapSecond {
  std::int64_t time;
  std::int32_t correction;
};

// What the leap seconds make of one clock reading: the seconds to take off
// it, and how many seconds past 59 its minute shows (1 during an inserted
// second, 23:59:60; 2 during a second one right after it).
struct LeapShift {
  std::int32_t correction = 0;
  int inserted = 0;
};

class ZoneRules {
 public:
  // UTC everywhere.
  ZoneRules() = default;
  // transition_times ascend, with one offset each. later_rule, when given,
  // decides the instants from the last transition on; it agrees with the
  // last transition's offset in a sound file. leap_seconds ascend in a
  // sound file; without them the clock counts no leap seconds.
  ZoneRules(std::vector<std::int64_t> transition_times, std::vector<std::int32_t> transition_offsets,
            std::int32_t initial_offset, std::optional<PosixTzRule> later_rule = std::nullopt,
            std::vector<LeapSecond> leap_seconds = {});

  // The offset in seconds east of UTC at the instant utc_seconds: that of the
  // last transition at or before it, or from the last transition on the
  // later rule's, if there is one; before the first transition, or when
  // there is none (a later rule notwithstanding, as the C library has it),
  // the initial offset. Never allocates and makes no system call; safe to
  // call from any threads at once.
  //
  // The offsets of the UTC year last converted are kept, whichever part of
  // the zone gives them, so that a conversion within that year costs the
  // same look-up in every zone. An instant of another year works its year
  // out and keeps it; a year with more changes than YearOffsets holds is
  // looked up each time.
  std::int32_t OffsetAt(std::int64_t utc_seconds) const noexcept {
    if (const auto kept = year_.Find(utc_seconds)) return *kept;
    return OffsetKeepingYear(utc_seconds);
  }

  // Works out and keeps the offsets of the year of utc_seconds, ahead of the
  // conversions in it: start-up does so for the current year.
  void KeepYearOf(std::int64_t utc_seconds) const noexcept { (void)OffsetKeepingYear(utc_seconds); }

  // The leap seconds at the clock reading clock_seconds, as the C library's
  // localtime applies them: the last record at or before the reading gives
  // the correction, and a reading exactly on a record that adds a second is
  // that inserted second. Never allocates; safe from any thread.
  LeapShift LeapAt(std::int64_t clock_seconds) const noexcept {
    return leap_seconds_.empty() ? LeapShift{} : LeapFromRecords(clock_seconds);
  }

 private:
  // The offset at utc_seconds from the transitions and the rule.
  std::int32_t OffsetFromData(std::int64_t utc_seconds) const noexcept;
  // The same, keeping the offsets of its year on the way.
  std::int32_t OffsetKeepingYear(std::int64_t utc_seconds) const noexcept;
  LeapShift LeapFromRecords(std::int64_t clock_seconds) const noexcept;

  std::vector<std::int64_t> times_;    // ascending
  std::vector<std::int32_t> offsets_;  // one per entry of times_
  std::int32_t initial_offset_ = 0;
  std::optional<PosixTzRule> later_rule_;
  std::vector<LeapSecond> leap_seconds_;
  // The offsets through one year; a copy of the rules keeps none until its
  // first conversion.
  mutable YearOffsetsCache year_;
};

}  // namespace velk::rtl
