#include "velk/rtl/time/posix_tz_rule.h"

#include <algorithm>
#include <array>

#include "velk/rtl/time/civil_date.h"

namespace velk::rtl {

namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;
// About thirty million years either side of 1970: far enough for any clock,
// near enough that no day or second count below can overflow.
constexpr std::int64_t kFarSeconds = std::int64_t{1} << 50;
constexpr int kMaxOffsetHours = 24;
constexpr int kMaxTimeHours = 167;

// Reads the TZ string from left to right; every method leaves the position
// unchanged when it fails.
class Scanner {
 public:
  explicit Scanner(std::string_view text) noexcept : text_(text) {}

  bool AtEnd() const noexcept { return at_ == text_.size(); }
  bool Next(char c) const noexcept { return !AtEnd() && text_[at_] == c; }

  bool Take(char c) noexcept {
    if (!Next(c)) return false;
    ++at_;
    return true;
  }

  // One to max_digits decimal digits.
  std::optional<int> Number(int max_digits) noexcept {
    int value = 0;
    int digits = 0;
    while (digits < max_digits && !AtEnd() && text_[at_] >= '0' && text_[at_] <= '9') {
      value = value * 10 + (text_[at_++] - '0');
      ++digits;
    }
    if (digits == 0) return std::nullopt;
    return value;
  }

  // A zone name: three or more letters, or <three or more of [A-Za-z0-9+-]>.
  bool Name() noexcept {
    const std::size_t begin = at_;
    const bool quoted = Take('<');
    auto belongs = [quoted](char c) {
      const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
      return letter || (quoted && ((c >= '0' && c <= '9') || c == '+' || c == '-'));
    };
    std::size_t length = 0;
    while (!AtEnd() && belongs(text_[at_])) {
      ++at_;
      ++length;
    }
    if (length >= 3 && (!quoted || Take('>'))) return true;
    at_ = begin;
    return false;
  }

  // [+-]hh[:mm[:ss]] in seconds, hh at most max_hours.
  std::optional<std::int32_t> Duration(int max_hours) noexcept {
    const std::size_t begin = at_;
    const bool negative = Take('-');
    if (!negative) Take('+');
    const auto hours = Number(3);
    std::int32_t seconds = hours && *hours <= max_hours ? *hours * 3600 : -1;
    for (int unit : {60, 1}) {
      if (seconds < 0 || !Take(':')) break;
      const auto part = Number(2);
      seconds = part && *part <= 59 ? seconds + *part * unit : -1;
    }
    if (seconds < 0) {
      at_ = begin;
      return std::nullopt;
    }
    return negative ? -seconds : seconds;
  }

  std::optional<PosixTzRule::Change> Change() noexcept {
    using Kind = PosixTzRule::Change::Kind;
    PosixTzRule::Change change;
    if (Take('J')) {
      const auto day = Number(3);
      if (!day || *day < 1 || *day > 365) return std::nullopt;
      change.number = *day;
    } else if (Take('M')) {
      const auto month = Number(2);
      if (!month || *month < 1 || *month > 12 || !Take('.')) return std::nullopt;
      const auto week = Number(1);
      if (!week || *week < 1 || *week > 5 || !Take('.')) return std::nullopt;
      const auto week_day = Number(1);
      if (!week_day || *week_day > 6) return std::nullopt;
      change = {Kind::kMonthWeekDay, *month, *week, *week_day, change.time};
    } else {
      const auto day = Number(3);
      if (!day || *day > 365) return std::nullopt;
      change.kind = Kind::kZeroBased;
      change.number = *day;
    }
    if (Take('/')) {
      const auto time = Duration(kMaxTimeHours);
      if (!time) return std::nullopt;
      change.time = *time;
    }
    return change;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// The day number of change in year.
std::int64_t ChangeDay(const PosixTzRule::Change& change, std::int64_t year) noexcept {
  using Kind = PosixTzRule::Change::Kind;
  const std::int64_t new_year = DaysFromCivil(year, 1, 1);
  switch (change.kind) {
    case Kind::kJulian:
      return new_year + change.number - 1 + (IsLeapYear(year) && change.number >= 60 ? 1 : 0);
    case Kind::kZeroBased:
      return new_year + change.number;
    case Kind::kMonthWeekDay:
      break;
  }
  const std::int64_t first = DaysFromCivil(year, change.number, 1);
  const std::int64_t next_month =
      change.number == 12 ? DaysFromCivil(year + 1, 1, 1) : DaysFromCivil(year, change.number + 1, 1);
  std::int64_t day = first + (change.week_day - WeekDay(first) + 7) % 7 + std::int64_t{7} * (change.week - 1);
  while (day >= next_month) day -= 7;  // week 5: the last such weekday
  return day;
}

// The UTC instant of change in year, whose local time counts from offset.
std::int64_t ChangeInstant(const PosixTzRule::Change& change, std::int64_t year, std::int32_t offset) noexcept {
  return ChangeDay(change, year) * kSecondsPerDay + change.time - offset;
}

}  // namespace

std::optional<PosixTzRule> PosixTzRule::Parse(std::string_view text) noexcept {
  Scanner scan(text);
  PosixTzRule rule;
  if (!scan.Name()) return std::nullopt;
  const auto std_west = scan.Duration(kMaxOffsetHours);
  if (!std_west) return std::nullopt;
  rule.std_offset_ = -*std_west;
  if (scan.AtEnd()) return rule;

  if (!scan.Name()) return std::nullopt;
  rule.has_dst_ = true;
  rule.dst_offset_ = rule.std_offset_ + 3600;
  if (!scan.Next(',')) {
    const auto dst_west = scan.Duration(kMaxOffsetHours);
    if (!dst_west) return std::nullopt;
    rule.dst_offset_ = -*dst_west;
  }
  if (!scan.Take(',')) return std::nullopt;
  const auto start = scan.Change();
  if (!start || !scan.Take(',')) return std::nullopt;
  const auto end = scan.Change();
  if (!end || !scan.AtEnd()) return std::nullopt;
  rule.start_ = *start;
  rule.end_ = *end;
  return rule;
}

PosixTzRule::Sequence PosixTzRule::ChangesAround(std::int64_t year) const noexcept {
  Sequence sequence{};
  std::size_t next = 0;
  for (std::int64_t change_year = year - 2; change_year <= year + 1; ++change_year) {
    const std::int64_t end = ChangeInstant(end_, change_year, dst_offset_);
    const std::int64_t start = ChangeInstant(start_, change_year, std_offset_);
    // On the same instant the end comes first: the start decides.
    if (start < end) {
      sequence[next++] = {start, true};
      sequence[next++] = {end, false};
    } else {
      sequence[next++] = {end, false};
      sequence[next++] = {start, true};
    }
  }
  return sequence;
}

std::int32_t PosixTzRule::Decide(const Sequence& sequence, std::int64_t instant) const noexcept {
  // The changes of two years back all lie before the instant's year, so
  // one of them always applies.
  bool in_dst = false;
  for (const auto& [at, to_dst] : sequence) {
    if (at <= instant) in_dst = to_dst;
  }
  return in_dst ? dst_offset_ : std_offset_;
}

std::int32_t PosixTzRule::OffsetAt(std::int64_t utc_seconds) const noexcept {
  if (!has_dst_) return std_offset_;
  const std::int64_t instant = std::clamp(utc_seconds, -kFarSeconds, kFarSeconds);
  return Decide(ChangesAround(YearOfInstant(instant)), instant);
}

std::array<std::int64_t, PosixTzRule::kSequenceSize> PosixTzRule::ChangesNear(std::int64_t utc_seconds) const noexcept {
  std::array<std::int64_t, kSequenceSize> instants{};
  if (!has_dst_) return instants;
  const Sequence sequence = ChangesAround(YearOfInstant(std::clamp(utc_seconds, -kFarSeconds, kFarSeconds)));
  for (std::size_t i = 0; i < kSequenceSize; ++i) instants[i] = sequence[i].at;
  return instants;
}

}  // namespace velk::rtl
