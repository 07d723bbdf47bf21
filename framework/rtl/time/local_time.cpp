#include "framework/rtl/time/local_time.h"

#include <algorithm>
#include <array>

#include "framework/rtl/time/civil_date.h"
#include "framework/rtl/time/clock.h"
#include "framework/rtl/time/zone_lookup.h"

namespace velk::rtl {

namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;

// "00" to "99": two digits are one look-up.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int value = 0; value < 100; ++value) {
    pairs[static_cast<std::size_t>(2 * value)] = static_cast<char>('0' + value / 10);
    pairs[static_cast<std::size_t>(2 * value + 1)] = static_cast<char>('0' + value % 10);
  }
  return pairs;
}();

// Writes value, 0 to 99, as two digits.
char* PutPair(char* out, int value) noexcept {
  const auto at = static_cast<std::size_t>(2 * value);
  out[0] = kDigitPairs[at];
  out[1] = kDigitPairs[at + 1];
  return out + 2;
}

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
  char digits[12];
  int count = 0;
  auto rest = static_cast<unsigned>(value < 0 ? -value : value);
  do {
    digits[count++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  if (value < 0) *out++ = '-';
  for (int pad = count; pad < width; ++pad) *out++ = '0';
  while (count > 0) *out++ = digits[--count];
  return out;
}

// " hh:nn:ss", the time part of both texts.
char* PutTimeOfDay(char* out, const DateTime& time) noexcept {
  out[0] = ' ';
  PutPair(out + 1, time.hour);
  out[3] = ':';
  PutPair(out + 4, time.minute);
  out[6] = ':';
  PutPair(out + 7, time.second);
  return out + 9;
}

// The date part of both texts for one date. Each thread keeps those of the
// last date it wrote, so that they are worked out once a day; the texts
// are copied whole, their room being fixed.
struct DateTexts {
  int year = 0;
  int month = 0;  // 0: no date kept yet
  int day = 0;
  std::array<char, 8> timestamp{};  // "D-M-YY"
  std::size_t timestamp_size = 0;
  std::array<char, 17> event{};  // "yyyy-mm-dd", or a longer year's
  std::size_t event_size = 0;
};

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

const DateTexts& DateTextsOf(const DateTime& time) noexcept {
  thread_local DateTexts texts;
  if (time.day != texts.day || time.month != texts.month || time.year != texts.year) WriteDateTexts(time, texts);
  return texts;
}

// The date of one local day. Each thread keeps that of the last day it
// converted, so that the calendar is worked out once a day.
struct KeptDay {
  std::int64_t days = -1;
  CivilDate date = CivilFromDays(-1);
};

const CivilDate& DateOfDay(std::int64_t days) noexcept {
  thread_local KeptDay kept;
  if (days != kept.days) kept = KeptDay{days, CivilFromDays(days)};
  return kept.date;
}

ZoneRules& MutableLocalZone() noexcept {
  static ZoneRules zone;
  return zone;
}

}  // namespace

DateTime CivilFromMs(std::int64_t ms) noexcept {
  std::int64_t days = ms / kMsPerDay;
  std::int64_t in_day = ms % kMsPerDay;
  if (in_day < 0) {
    in_day += kMsPerDay;
    --days;
  }
  const CivilDate& date = DateOfDay(days);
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

void InitializeLocalTime() {
  ZoneRules& zone = MutableLocalZone();
  zone = LoadZone(SystemZoneSources());
  // The clock's offset is worked out now, not on the first heartbeat.
  zone.KeepSpanOf(WallClockMs() / 1000);
}

const ZoneRules& LocalZone() noexcept { return MutableLocalZone(); }

DateTime LocalNow() noexcept { return LocalFromUtc(LocalZone(), WallClockMs()); }

std::string_view TimestampText(const DateTime& time, DateTimeBuffer out) noexcept {
  const DateTexts& date = DateTextsOf(time);
  std::copy(date.timestamp.begin(), date.timestamp.end(), out.data());
  char* end = out.data() + date.timestamp_size;
  if (time.hour != 0 || time.minute != 0 || time.second != 0) end = PutTimeOfDay(end, time);
  return {out.data(), static_cast<std::size_t>(end - out.data())};
}

std::string_view EventStampText(const DateTime& time, DateTimeBuffer out) noexcept {
  const DateTexts& date = DateTextsOf(time);
  std::copy(date.event.begin(), date.event.end(), out.data());
  char* end = PutTimeOfDay(out.data() + date.event_size, time);
  *end++ = '.';
  *end++ = static_cast<char>('0' + time.millisecond / 100);
  end = PutPair(end, time.millisecond % 100);
  return {out.data(), static_cast<std::size_t>(end - out.data())};
}

}  // namespace velk::rtl
