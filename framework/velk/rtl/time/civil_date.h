// Proleptic Gregorian calendar arithmetic on day numbers, days counted from
// 1970-01-01 (day 0). Exact for every year that fits the types; nothing here
// allocates or reads the clock.
#pragma once

#include <cstdint>

namespace velk::rtl {

struct CivilDate {
  std::int64_t year;
  int month;  // 1..12
  int day;    // 1..31
};

// The day number of year-month-day; month 1..12, day 1..31 (a day beyond the
// month's end runs on into the next month).
constexpr std::int64_t DaysFromCivil(std::int64_t year, int month, int day) noexcept {
  // Years counted from March, so that the leap day ends a year; 400-year eras.
  const std::int64_t march_year = month <= 2 ? year - 1 : year;
  const std::int64_t era = (march_year >= 0 ? march_year : march_year - 399) / 400;
  const std::int64_t year_of_era = march_year - era * 400;
  const std::int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146'097 + day_of_era - 719'468;
}

// The date of a day number.
constexpr CivilDate CivilFromDays(std::int64_t days) noexcept {
  const std::int64_t shifted = days + 719'468;
  const std::int64_t era = (shifted >= 0 ? shifted : shifted - 146'096) / 146'097;
  const std::int64_t day_of_era = shifted - era * 146'097;
  const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t month_index = (5 * day_of_year + 2) / 153;  // 0 = March
  const auto day = static_cast<int>(day_of_year - (153 * month_index + 2) / 5 + 1);
  const auto month = static_cast<int>(month_index < 10 ? month_index + 3 : month_index - 9);
  return CivilDate{year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// The UTC year of the instant `seconds` after 1970-01-01 00:00:00.
constexpr std::int64_t YearOfInstant(std::int64_t seconds) noexcept {
  std::int64_t days = seconds / 86'400;
  if (seconds % 86'400 < 0) --days;
  return CivilFromDays(days).year;
}

constexpr bool IsLeapYear(std::int64_t year) noexcept { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// 0 for Sunday .. 6 for Saturday; day 0 was a Thursday.
constexpr int WeekDay(std::int64_t days) noexcept { return static_cast<int>(((days + 4) % 7 + 7) % 7); }

}  // namespace velk::rtl
