#include "velk/rtl/time/local_time.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "velk/rtl/time/civil_date.h"
#include "velk/rtl/time/clock.h"
#include "velk/rtl/time/digits.h"
#include "velk/rtl/time/zone_lookup.h"

namespace velk::rtl {

namespace {

using digits::PutMilliseconds;

constexpr std::int64_t kMsPerDay = 86'400'000;

// Writes value, 0 to 99, as two digits.
char* PutPair(char* out, int value) noexcept { return digits::PutPair(out, static_cast<unsigned>(value)); }

// Writes value, 0 to 99, without a leading zero.
char* PutOneOrTwo(char* out, int value) noexcept {
  if (value < 10) {
    *out = static_cast<char>('0' + value);
    return out + 1;
  }
  return PutPair(out, value);
}

// Writes value in decimal, zero-padded to at least width digits: the years
// that do not take four digits.
char* PutNumber(char* out, int value, int width) noexcept {
  const bool negative = value < 0;
  auto rest = negative ? 0U - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  int count = 1;
  for (unsigned left = rest / 10; left != 0; left /= 10) ++count;
  if (negative) *out++ = '-';
  for (int pad = count; pad < width; ++pad) *out++ = '0';
  char* const end = out + count;
  for (char* at = end; at != out; rest /= 10) *--at = static_cast<char>('0' + rest % 10);
  return end;
}

// " hh:nn:ss" of time.
char* PutClockOf(const DateTime& time, char* out) noexcept {
  return digits::PutClock(out, static_cast<unsigned>(time.hour), static_cast<unsigned>(time.minute),
                          static_cast<unsigned>(time.second));
}

void WriteDateTexts(const DateTime& time, DateTexts& texts) noexcept {
  texts.year = time.year;
  texts.month = time.month;
  texts.day = time.day;
  char* end = PutOneOrTwo(texts.timestamp.data(), time.day);
  *end++ = '-';
  end = PutOneOrTwo(end, time.month);
  *end++ = '-';
  end = PutPair(end, (time.year % 100 + 100) % 100);
  texts.timestamp_size = static_cast<std::size_t>(end - texts.timestamp.data());
  end = texts.event.data();
  if (time.year >= 0 && time.year <= 9999) {
    end = PutPair(PutPair(end, time.year / 100), time.year % 100);
  } else {
    end = PutNumber(end, time.year, 4);
  }
  *end++ = '-';
  end = PutPair(end, time.month);
  *end++ = '-';
  end = PutPair(end, time.day);
  texts.event_size = static_cast<std::size_t>(end - texts.event.data());
}

// The date texts of the last date that this thread's texts of a DateTime
// showed, so that they are worked out once a day.
const DateTexts& DateTextsOf(const DateTime& time) noexcept {
  thread_local DateTexts texts;
  if (time.day != texts.day || time.month != texts.month || time.year != texts.year) WriteDateTexts(time, texts);
  return texts;
}

// Constant-initialized, so that it is UTC before any code runs and a
// conversion asks no guard whether it exists yet.
constinit ZoneRules local_zone;

std::string& MutableZoneNote() noexcept {
  static std::string note;
  return note;
}

}  // namespace

DateTime CivilFromMs(std::int64_t ms) noexcept {
  std::int64_t days = ms / kMsPerDay;
  std::int64_t in_day = ms % kMsPerDay;
  if (in_day < 0) {
    in_day += kMsPerDay;
    --days;
  }
  const CivilDate date = CivilFromDays(days);
  const auto seconds = static_cast<int>(in_day / 1000);
  return DateTime{static_cast<int>(date.year),    date.month, date.day, seconds / 3600, seconds / 60 % 60, seconds % 60,
                  static_cast<int>(in_day % 1000)};
}

DateTime LocalFromUtc(const ZoneRules& rules, std::int64_t utc_ms) noexcept {
  const std::int64_t utc_seconds = utc_ms >= 0 ? utc_ms / 1000 : (utc_ms - 999) / 1000;
  const LeapShift leap = rules.LeapAt(utc_seconds);
  const std::int64_t shift = std::int64_t{rules.OffsetAt(utc_seconds)} - leap.correction;
  DateTime local = CivilFromMs(utc_ms + shift * 1000);
  // An inserted second reads as the second before it, and then past 59.
  local.second += leap.inserted;
  return local;
}

bool LocalTimeCache::Renew(const ZoneRules& rules, std::int64_t utc_ms) noexcept {
  begin_ms_ = end_ms_ = 0;
  // With leap seconds the readings of one offset are not all alike.
  if (rules.HasLeapSeconds()) return false;
  const std::int64_t utc_seconds = utc_ms >= 0 ? utc_ms / 1000 : (utc_ms - 999) / 1000;
  const std::optional<OffsetSpan> span = rules.SpanAt(utc_seconds);
  if (!span) return false;
  // The span lies within some thirty million years of 1970: no product
  // below comes near the limits of the types.
  const std::int64_t shift_ms = std::int64_t{span->offset} * 1000;
  const std::int64_t local_ms = utc_ms + shift_ms;
  std::int64_t days = local_ms / kMsPerDay;
  if (local_ms % kMsPerDay < 0) --days;
  const CivilDate date = CivilFromDays(days);
  day_begin_ms_ = days * kMsPerDay - shift_ms;
  begin_ms_ = std::max(span->begin * 1000, day_begin_ms_);
  end_ms_ = std::min(span->end * 1000, day_begin_ms_ + kMsPerDay);
  WriteDateTexts(DateTime{static_cast<int>(date.year), date.month, date.day, 0, 0, 0, 0}, date_);
  return true;
}

namespace {

// LocalNow's, one per thread.
thread_local LocalTimeCache this_thread_cache;

}  // namespace

void InitializeLocalTime() {
  ZoneRules& zone = local_zone;
  zone = LoadZone(SystemZoneSources(), &MutableZoneNote());
  // The clock's offset is worked out now, not on the first heartbeat; what
  // this thread kept of the zone before is forgotten (no other thread
  // exists yet).
  zone.KeepSpanOf(WallClockMs() / 1000);
  this_thread_cache = LocalTimeCache{};
}

const ZoneRules& LocalZone() noexcept { return local_zone; }

const std::string& LocalZoneNote() noexcept { return MutableZoneNote(); }

DateTime LocalNow() noexcept { return this_thread_cache.Convert(LocalZone(), WallClockMs()); }

std::string_view TimestampTextNow(DateTimeBuffer out) noexcept {
  return this_thread_cache.Timestamp(LocalZone(), WallClockMs(), out);
}

std::string_view EventStampTextNow(DateTimeBuffer out) noexcept {
  return this_thread_cache.EventStamp(LocalZone(), WallClockMs(), out);
}

std::string_view TimestampText(const DateTime& time, DateTimeBuffer out) noexcept {
  const DateTexts& date = DateTextsOf(time);
  std::memcpy(out.data(), date.timestamp.data(), date.timestamp.size());
  char* end = out.data() + date.timestamp_size;
  if (time.hour != 0 || time.minute != 0 || time.second != 0) end = PutClockOf(time, end);
  return {out.data(), static_cast<std::size_t>(end - out.data())};
}

std::string_view EventStampText(const DateTime& time, DateTimeBuffer out) noexcept {
  const DateTexts& date = DateTextsOf(time);
  std::memcpy(out.data(), date.event.data(), date.event.size());
  char* end = PutClockOf(time, out.data() + date.event_size);
  end = PutMilliseconds(end, static_cast<unsigned>(time.millisecond));
  return {out.data(), static_cast<std::size_t>(end - out.data())};
}

}  // namespace velk::rtl
