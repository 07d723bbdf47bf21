#include "framework/rtl/time/local_time.h"

#include "framework/rtl/time/civil_date.h"
#include "framework/rtl/time/clock.h"
#include "framework/rtl/time/zone_lookup.h"

namespace velk::rtl {

namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;

// Writes value in decimal, zero-padded to at least width digits.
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

ZoneRules& MutableLocalZone() noexcept {
  static ZoneRules zone;
  return zone;
}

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

void InitializeLocalTime() {
  ZoneRules& zone = MutableLocalZone();
  zone = LoadZone(SystemZoneSources(), &MutableZoneNote());
  // The clock's year is worked out now, not on the first heartbeat.
  zone.KeepYearOf(WallClockMs() / 1000);
}

const ZoneRules& LocalZone() noexcept { return MutableLocalZone(); }

const std::string& LocalZoneNote() noexcept { return MutableZoneNote(); }

DateTime LocalNow() noexcept { return LocalFromUtc(LocalZone(), WallClockMs()); }

std::string_view TimestampText(const DateTime& time, DateTimeBuffer out) noexcept {
  char* end = out.data();
  end = PutNumber(end, time.day, 1);
  *end++ = '-';
  end = PutNumber(end, time.month, 1);
  *end++ = '-';
  end = PutNumber(end, (time.year % 100 + 100) % 100, 2);
  if (time.hour != 0 || time.minute != 0 || time.second != 0) {
    *end++ = ' ';
    end = PutNumber(end, time.hour, 2);
    *end++ = ':';
    end = PutNumber(end, time.minute, 2);
    *end++ = ':';
    end = PutNumber(end, time.second, 2);
  }
  return {out.data(), static_cast<std::size_t>(end - out.data())};
}

std::string_view EventStampText(const DateTime& time, DateTimeBuffer out) noexcept {
  char* end = out.data();
  end = PutNumber(end, time.year, 4);
  *end++ = '-';
  end = PutNumber(end, time.month, 2);
  *end++ = '-';
  end = PutNumber(end, time.day, 2);
  *end++ = ' ';
  end = PutNumber(end, time.hour, 2);
  *end++ = ':';
  end = PutNumber(end, time.minute, 2);
  *end++ = ':';
  end = PutNumber(end, time.second, 2);
  *end++ = '.';
  end = PutNumber(end, time.millisecond, 3);
  return {out.data(), static_cast<std::size_t>(end - out.data())};
}

}  // namespace velk::rtl
