#include "framework/rtl/time/year_offsets.h"

#include <algorithm>

namespace velk::rtl {

YearOffsetsCache& YearOffsetsCache::operator=(const YearOffsetsCache& other) noexcept {
  if (this != &other) Keep(YearOffsets{});
  return *this;
}

// A sequence lock: the writer makes the sequence odd before it touches the
// year and even again after; a reader that sees the same even sequence
// before and after its reads has read one whole year. Every field is an
// atomic, read and written relaxed, and the fences order them against the
// sequence.
std::optional<std::int32_t> YearOffsetsCache::Find(std::int64_t utc_seconds) const noexcept {
  const std::uint32_t before = sequence_.load(std::memory_order_acquire);
  if (before % 2 != 0) return std::nullopt;
  const bool covered =
      utc_seconds >= begin_.load(std::memory_order_relaxed) && utc_seconds < end_.load(std::memory_order_relaxed);
  std::int32_t result = initial_.load(std::memory_order_relaxed);
  // A torn read of the count must not leave the arrays; it is discarded below.
  const int steps = std::clamp(steps_.load(std::memory_order_relaxed), 0, YearOffsets::kMaxSteps);
  for (int step = 0; step < steps; ++step) {
    const auto index = static_cast<std::size_t>(step);
    if (utc_seconds < at_[index].load(std::memory_order_relaxed)) break;
    result = offset_[index].load(std::memory_order_relaxed);
  }
  std::atomic_thread_fence(std::memory_order_acquire);
  if (sequence_.load(std::memory_order_relaxed) != before || !covered) return std::nullopt;
  return result;
}

void YearOffsetsCache::Keep(const YearOffsets& year) noexcept {
  std::uint32_t sequence = sequence_.load(std::memory_order_relaxed);
  if (sequence % 2 != 0 || !sequence_.compare_exchange_strong(sequence, sequence + 1, std::memory_order_relaxed)) {
    return;
  }
  std::atomic_thread_fence(std::memory_order_release);
  begin_.store(year.begin, std::memory_order_relaxed);
  end_.store(year.end, std::memory_order_relaxed);
  initial_.store(year.initial, std::memory_order_relaxed);
  steps_.store(year.steps, std::memory_order_relaxed);
  for (std::size_t step = 0; step < at_.size(); ++step) {
    at_[step].store(year.at[step], std::memory_order_relaxed);
    offset_[step].store(year.offset[step], std::memory_order_relaxed);
  }
  sequence_.store(sequence + 2, std::memory_order_release);
}

}  // namespace velk::rtl
