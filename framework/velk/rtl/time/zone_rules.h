// What local-time conversion needs from a zone: the UTC offsets in force at
// each instant, from the zone's transitions and the rule that follows them,
// and the leap seconds of a zone whose clock counts them (the right/ zones).
#pragma once

// Internal to the framework, not its API: installed only because local_time.h includes it through tzif.h.

#include "velk/rtl/config.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "velk/rtl/time/posix_tz_rule.h"
#include "velk/rtl/time/year_offsets.h"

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
  // The offset of the last instant converted is kept with the stretch of
  // time over which it holds, from the change before the instant to the
  // change after it, within the instant's UTC year; whichever part of the
  // zone gives them, a conversion inside that stretch costs the same two
  // comparisons in every zone. An instant outside it works out the offsets
  // of its year and keeps the stretch that holds it. A year with more
  // changes than YearOffsets holds is looked up each time.
  std::int32_t OffsetAt(std::int64_t utc_seconds) const noexcept {
    if (const auto kept = span_.Find(utc_seconds)) return kept->offset;
    return OffsetKeepingSpan(utc_seconds);
  }

  // The offset at utc_seconds with the stretch over which it holds, as
  // OffsetAt keeps it; nullopt when none is kept for that instant (a year
  // with more changes than YearOffsets holds, an instant beyond some thirty
  // million years, or another thread replacing the stretch at this moment).
  std::optional<OffsetSpan> SpanAt(std::int64_t utc_seconds) const noexcept {
    if (const auto kept = span_.Find(utc_seconds)) return kept;
    (void)OffsetKeepingSpan(utc_seconds);
    return span_.Find(utc_seconds);
  }

  // Works out and keeps the stretch of one offset that holds utc_seconds,
  // ahead of the conversions in it: start-up does so for the clock.
  void KeepSpanOf(std::int64_t utc_seconds) const noexcept { (void)OffsetKeepingSpan(utc_seconds); }

  // The leap seconds at the clock reading clock_seconds, as the C library's
  // localtime applies them: the last record at or before the reading gives
  // the correction, and a reading exactly on a record that adds a second is
  // that inserted second. Never allocates; safe from any thread.
  LeapShift LeapAt(std::int64_t clock_seconds) const noexcept {
    return leap_seconds_.empty() ? LeapShift{} : LeapFromRecords(clock_seconds);
  }
  // The clock counts leap seconds: a minute can have 59, 60 or 61 of them.
  bool HasLeapSeconds() const noexcept { return !leap_seconds_.empty(); }

 private:
  // The offset at utc_seconds from the transitions and the rule.
  std::int32_t OffsetFromData(std::int64_t utc_seconds) const noexcept;
  // The same, keeping the stretch of that offset on the way.
  std::int32_t OffsetKeepingSpan(std::int64_t utc_seconds) const noexcept;
  LeapShift LeapFromRecords(std::int64_t clock_seconds) const noexcept;

  std::vector<std::int64_t> times_;    // ascending
  std::vector<std::int32_t> offsets_;  // one per entry of times_
  std::int32_t initial_offset_ = 0;
  std::optional<PosixTzRule> later_rule_;
  std::vector<LeapSecond> leap_seconds_;
  // The stretch of one offset; a copy of the rules keeps none until its
  // first conversion.
  mutable OffsetSpanCache span_;
};

}  // namespace velk::rtl
