// The UTC offsets of one year as a few steps, and a place that keeps the
// current year's for every thread that converts the clock.
//
// A footer rule works out its changes from the calendar, which costs more
// than the rest of a conversion, and a transition table is searched. The
// clock stays in one year for a year, so the year's steps are worked out
// when it begins and then only looked up, the same look-up in every zone.
#pragma once

// Internal to the framework, not its API: installed only because local_time.h includes it through tzif.h.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

namespace velk::rtl {

// The offsets in force over [begin, end): initial from begin on, then
// offset[i] from at[i] on, at ascending. A plain value, copied freely.
struct YearOffsets {
  static constexpr int kMaxSteps = 8;

  std::int64_t begin = 0;
  std::int64_t end = 0;  // begin == end: covers nothing
  std::int32_t initial = 0;
  int steps = 0;
  std::array<std::int64_t, kMaxSteps> at{};
  std::array<std::int32_t, kMaxSteps> offset{};
};

// One YearOffsets shared by threads that convert the clock at once. Readers
// never wait, never write and never see a half-replaced year: a reader that
// meets a replacement in progress is told that nothing is kept, and works the
// offset out for itself. Only one thread replaces at a time; another that
// tries meanwhile leaves it to the first. Never allocates, makes no system
// call.
class YearOffsetsCache {
 public:
  YearOffsetsCache() noexcept = default;
  // A copy keeps nothing yet; it fills on first use. Copy and assign only
  // while no other thread uses either cache.
  YearOffsetsCache(const YearOffsetsCache& /*other*/) noexcept {}
  YearOffsetsCache& operator=(const YearOffsetsCache& other) noexcept;
  ~YearOffsetsCache() = default;

  // The offset at utc_seconds, when the kept year covers it.
  std::optional<std::int32_t> Find(std::int64_t utc_seconds) const noexcept;
  // Keeps year in place of the year kept, unless another thread is
  // replacing it at this moment.
  void Keep(const YearOffsets& year) noexcept;

 private:
  // Odd while a year is being replaced; every replacement adds two.
  std::atomic<std::uint32_t> sequence_{0};
  std::atomic<std::int64_t> begin_{0};
  std::atomic<std::int64_t> end_{0};
  std::atomic<std::int32_t> initial_{0};
  std::atomic<int> steps_{0};
  std::array<std::atomic<std::int64_t>, YearOffsets::kMaxSteps> at_{};
  std::array<std::atomic<std::int32_t>, YearOffsets::kMaxSteps> offset_{};
};

}  // namespace velk::rtl
