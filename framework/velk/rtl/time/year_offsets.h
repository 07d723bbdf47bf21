// The UTC offsets of one year as a few steps, and a place that keeps the
// stretch of time around the clock over which one offset holds, for every
// thread that converts the clock.
//
// A footer rule works out its changes from the calendar, which costs more
// than the rest of a conversion, and a transition table is searched. The
// clock stays between two changes of the offset for months, so the year's
// steps are worked out when the clock leaves the stretch kept, and the
// stretch that holds the clock is kept in their place: until the clock
// leaves it again, a conversion only compares the instant with its bounds.
#pragma once

// Internal to the framework, not its API: installed only because local_time.h includes it through tzif.h.

#include "velk/rtl/config.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

namespace velk::rtl {

// One offset and the instants [begin, end) over which it holds.
struct OffsetSpan {
  std::int64_t begin = 0;
  std::int64_t end = 0;  // begin == end: covers nothing
  std::int32_t offset = 0;
};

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

  // The step that holds instant, begin <= instant < end, with its bounds
  // within the year.
  OffsetSpan SpanAt(std::int64_t instant) const noexcept;
};

// One OffsetSpan shared by threads that convert the clock at once. Readers
// never wait, never write and never see a half-replaced span: a reader that
// meets a replacement in progress is told that nothing is kept, and works the
// offset out for itself. Only one thread replaces at a time; another that
// tries meanwhile leaves it to the first. Never allocates, makes no system
// call.
class OffsetSpanCache {
 public:
  OffsetSpanCache() noexcept = default;
  // A copy keeps nothing yet; it fills on first use. Copy and assign only
  // while no other thread uses either cache.
  OffsetSpanCache(const OffsetSpanCache& /*other*/) noexcept {}
  OffsetSpanCache& operator=(const OffsetSpanCache& other) noexcept;
  ~OffsetSpanCache() = default;

  // The kept span, when it covers utc_seconds.
  std::optional<OffsetSpan> Find(std::int64_t utc_seconds) const noexcept {
    // A sequence lock: the writer makes the sequence odd before it touches
    // the span and even again after; a reader that sees the same even
    // sequence before and after its reads has read one whole span. Every
    // field is an atomic, read and written relaxed, and the fences order
    // them against the sequence.
    const std::uint32_t before = sequence_.load(std::memory_order_acquire);
    const OffsetSpan span{begin_.load(std::memory_order_relaxed), end_.load(std::memory_order_relaxed),
                          offset_.load(std::memory_order_relaxed)};
    std::atomic_thread_fence(std::memory_order_acquire);
    if (before % 2 != 0 || sequence_.load(std::memory_order_relaxed) != before) return std::nullopt;
    if (utc_seconds < span.begin || utc_seconds >= span.end) return std::nullopt;
    return span;
  }

  // Keeps span in place of the span kept, unless another thread is
  // replacing it at this moment.
  void Keep(const OffsetSpan& span) noexcept;

 private:
  // Odd while a span is being replaced; every replacement adds two.
  std::atomic<std::uint32_t> sequence_{0};
  std::atomic<std::int64_t> begin_{0};
  std::atomic<std::int64_t> end_{0};
  std::atomic<std::int32_t> offset_{0};
};

}  // namespace velk::rtl
