// Local date and time, and their texts.
//
// The zone is loaded once, by InitializeLocalTime at run-time start-up, and
// kept in memory; later conversions only look up the offset in force at the
// instant converted. Nothing here allocates after start-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "framework/rtl/time/tzif.h"

namespace velk::rtl {

struct DateTime {
  int year;
  int month;   // 1..12
  int day;     // 1..31
  int hour;    // 0..23
  int minute;  // 0..59
  int second;  // 0..59; 60 (61) during one (two) inserted leap seconds
  int millisecond;
};

// The civil date and time of ms milliseconds after 1970-01-01 00:00:00.
DateTime CivilFromMs(std::int64_t ms) noexcept;

// The local date and time of the clock reading utc_ms under rules, with the
// leap seconds of rules applied (none in most zones).
DateTime LocalFromUtc(const ZoneRules& rules, std::int64_t utc_ms) noexcept;

// Loads the system's zone; call once, before any thread exists.
void InitializeLocalTime();
// The zone loaded by InitializeLocalTime (UTC before it runs).
const ZoneRules& LocalZone() noexcept;
// What InitializeLocalTime has to tell the operator about its choice of
// zone (LoadZone's note): empty, or one line for the event log.
const std::string& LocalZoneNote() noexcept;
// The current local date and time in that zone.
DateTime LocalNow() noexcept;

// Room for either text below, with a spare byte.
inline constexpr std::size_t kDateTimeTextSize = 32;
using DateTimeBuffer = std::span<char, kDateTimeTextSize>;

// "D-M-YY hh:nn:ss": day and month without leading zeros, two-digit year,
// 24-hour clock; during the first second of a day the date part alone.
std::string_view TimestampText(const DateTime& time, DateTimeBuffer out) noexcept;

// "yyyy-mm-dd hh:nn:ss.zzz".
std::string_view EventStampText(const DateTime& time, DateTimeBuffer out) noexcept;

}  // namespace velk::rtl
