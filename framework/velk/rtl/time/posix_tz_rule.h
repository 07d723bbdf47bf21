// The rule of a POSIX TZ string, as the footer of a TZif file (version 2 and
// later) holds it, for the instants after the file's last transition.
//
// Accepted forms: "std offset" alone, and "std offset dst [offset],start[/time],end[/time]".
// Names are three or more letters, or three or more letters, digits, "+"
// and "-" between "<" and ">". Offsets are [+-]hh[:mm[:ss]] west of UTC with
// hh up to 24; the daylight offset defaults to one hour east of standard time.
// Dates are Jn (1..365, February 29 never counted), n (0..365, counted) or
// Mm.w.d (month 1..12, week 1..5 where 5 is the last, weekday 0..6 from
// Sunday); times are local, [+-]hh[:mm[:ss]] with hh up to 167, 02:00 when
// left out. A start on January 1 at 00:00 and an end on December 31 at 24:00
// plus the daylight saving gives daylight saving all year. The daylight
// offset may lie west of the standard one (negative daylight saving, as in
// Europe/Dublin). A daylight name without the dates is refused: the file
// format always writes them.
//
// The rule makes two changes a year, and a change can lie a week or so
// outside its own year, so that a daylight-saving period runs into the next
// year, even past the next year's start. The changes are therefore taken in
// the order the rule makes them: year by year, and within a year the earlier
// first. The last of them at or before an instant decides its offset.
#pragma once

// Internal to the framework, not its API: installed only because local_time.h includes it through tzif.h.

#include "velk/rtl/config.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velk::rtl {

class PosixTzRule {
 public:
  // The rule of text, or nullopt when text is not one of the forms above
  // (the empty text among them). Never allocates.
  static std::optional<PosixTzRule> Parse(std::string_view text) noexcept;

  // The offset in seconds east of UTC at the instant utc_seconds. The
  // changes of the years around the instant are worked out at each call, so
  // nothing is kept between calls and nothing is allocated. Instants beyond
  // some thirty million years from 1970 are taken as at that bound.
  std::int32_t OffsetAt(std::int64_t utc_seconds) const noexcept;

  // The instants of the rule's changes around the UTC year of utc_seconds
  // (that bound applying), in no particular order: every instant of that
  // year at which OffsetAt changes is among them. Without daylight saving
  // the offset never changes and they mean nothing.
  static constexpr std::size_t kSequenceSize = 8;
  std::array<std::int64_t, kSequenceSize> ChangesNear(std::int64_t utc_seconds) const noexcept;

  // One end of daylight saving: a day of the year and a local time of day.
  struct Change {
    enum class Kind : std::uint8_t { kJulian, kZeroBased, kMonthWeekDay };
    Kind kind = Kind::kJulian;
    int number = 1;  // Jn or n: the day; Mm.w.d: the month
    int week = 1;
    int week_day = 0;
    std::int32_t time = 7200;  // seconds after local midnight, -167 h to 167 h
  };

 private:
  // One change: its instant, and whether it starts daylight saving.
  struct Step {
    std::int64_t at;
    bool to_dst;
  };
  // The changes of the two years before a year, that year and the next, in
  // the order the rule makes them.
  using Sequence = std::array<Step, kSequenceSize>;

  PosixTzRule() = default;
  Sequence ChangesAround(std::int64_t year) const noexcept;
  // The offset after the last change of sequence at or before instant.
  std::int32_t Decide(const Sequence& sequence, std::int64_t instant) const noexcept;

  std::int32_t std_offset_ = 0;  // seconds east of UTC
  std::int32_t dst_offset_ = 0;
  bool has_dst_ = false;
  Change start_;  // to daylight saving, in local standard time
  Change end_;    // back to standard time, in local daylight time
};

}  // namespace velk::rtl
