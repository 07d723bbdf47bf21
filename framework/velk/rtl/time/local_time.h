// Local date and time, and their texts.
//
// The zone is loaded once, by InitializeLocalTime at run-time start-up, and
// kept in memory. What a heartbeat's conversions share is kept too, each
// where it is renewed: the zone's rules keep the offset with the stretch of
// time over which it holds (zone_rules.h); each thread keeps, for LocalNow
// and the two ...Now texts, the stretch of the clock over which both that
// offset and the local day stay the same, with the day's date and the date
// part of both texts (LocalTimeCache below), and, for the texts of a
// DateTime it is given, the date part of both for the last date it wrote.
// Nothing here allocates after start-up.
#pragma once

#include "velk/rtl/config.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "velk/rtl/time/digits.h"
#include "velk/rtl/time/tzif.h"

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

// Room for either text below, with a spare byte.
inline constexpr std::size_t kDateTimeTextSize = 32;
using DateTimeBuffer = std::span<char, kDateTimeTextSize>;

// "D-M-YY hh:nn:ss": day and month without leading zeros, two-digit year,
// 24-hour clock; during the first second of a day the date part alone.
std::string_view TimestampText(const DateTime& time, DateTimeBuffer out) noexcept;

// "yyyy-mm-dd hh:nn:ss.zzz".
std::string_view EventStampText(const DateTime& time, DateTimeBuffer out) noexcept;

// The date part of both texts for one date, written once for it.
struct DateTexts {
  int year = 0;
  int month = 0;  // 0: none written yet
  int day = 0;
  std::array<char, 8> timestamp{};  // "D-M-YY"
  std::size_t timestamp_size = 0;
  std::array<char, 17> event{};  // "yyyy-mm-dd", or a longer year's
  std::size_t event_size = 0;
};

// Converts clock readings of one zone as LocalFromUtc does, keeping the
// stretch of readings [begin, end) over which the offset and the local day
// stay the same, with the date of that day and the date part of both texts:
// inside it a conversion only splits the time of day. A reading outside it
// renews the stretch from the rules' kept offset (ZoneRules::SpanAt). A
// zone whose clock counts leap seconds, and an instant for which the rules
// keep no offset, are converted by LocalFromUtc each time. One thread's; a
// plain value.
class LocalTimeCache {
 public:
  // Inline, and only the renewal apart: a heartbeat converts three times.
  DateTime Convert(const ZoneRules& rules, std::int64_t utc_ms) noexcept {
    if (!Holds(rules, utc_ms)) return LocalFromUtc(rules, utc_ms);
    // Unsigned: the time of day is never negative, and splits with fewer steps.
    const auto day_ms = static_cast<unsigned>(utc_ms - day_begin_ms_);
    const unsigned seconds = day_ms / 1000;
    const unsigned minutes = seconds / 60;
    return DateTime{date_.year,
                    date_.month,
                    date_.day,
                    static_cast<int>(minutes / 60),
                    static_cast<int>(minutes % 60),
                    static_cast<int>(seconds - minutes * 60),
                    static_cast<int>(day_ms - seconds * 1000)};
  }

  // TimestampText and EventStampText of Convert(rules, utc_ms), written
  // from what is kept.
  std::string_view Timestamp(const ZoneRules& rules, std::int64_t utc_ms, DateTimeBuffer out) noexcept {
    if (!Holds(rules, utc_ms)) return TimestampText(LocalFromUtc(rules, utc_ms), out);
    const auto day_ms = static_cast<unsigned>(utc_ms - day_begin_ms_);
    std::memcpy(out.data(), date_.timestamp.data(), date_.timestamp.size());
    char* end = out.data() + date_.timestamp_size;
    // The first second of the day shows the date alone.
    if (day_ms >= 1000) end = digits::PutSecondOfDay(end, day_ms / 1000);
    return {out.data(), static_cast<std::size_t>(end - out.data())};
  }
  std::string_view EventStamp(const ZoneRules& rules, std::int64_t utc_ms, DateTimeBuffer out) noexcept {
    if (!Holds(rules, utc_ms)) return EventStampText(LocalFromUtc(rules, utc_ms), out);
    const auto day_ms = static_cast<unsigned>(utc_ms - day_begin_ms_);
    const unsigned seconds = day_ms / 1000;
    std::memcpy(out.data(), date_.event.data(), date_.event.size());
    char* end = digits::PutSecondOfDay(out.data() + date_.event_size, seconds);
    end = digits::PutMilliseconds(end, day_ms - seconds * 1000);
    return {out.data(), static_cast<std::size_t>(end - out.data())};
  }

 private:
  // utc_ms lies in the stretch kept, renewed for it when it did not.
  bool Holds(const ZoneRules& rules, std::int64_t utc_ms) noexcept {
    return (utc_ms >= begin_ms_ && utc_ms < end_ms_) || Renew(rules, utc_ms);
  }
  bool Renew(const ZoneRules& rules, std::int64_t utc_ms) noexcept;

  std::int64_t begin_ms_ = 0;
  std::int64_t end_ms_ = 0;        // begin_ms_ == end_ms_: nothing kept
  std::int64_t day_begin_ms_ = 0;  // the reading at which the local day begins
  DateTexts date_;
};

// Loads the system's zone; call once, before any thread exists.
void InitializeLocalTime();
// The zone loaded by InitializeLocalTime (UTC before it runs).
const ZoneRules& LocalZone() noexcept;
// What InitializeLocalTime has to tell the operator about its choice of
// zone (LoadZone's note): empty, or one line for the event log.
const std::string& LocalZoneNote() noexcept;
// The current local date and time in that zone, and its two texts, each
// from one clock reading, through the calling thread's LocalTimeCache.
DateTime LocalNow() noexcept;
std::string_view TimestampTextNow(DateTimeBuffer out) noexcept;
std::string_view EventStampTextNow(DateTimeBuffer out) noexcept;

}  // namespace velk::rtl
