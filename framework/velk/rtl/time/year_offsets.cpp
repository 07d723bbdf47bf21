/*
 * Cuts a year down to the stretch around one instant, and publishes such a stretch to concurrent
 * readers.
 */
#include "velk/rtl/time/year_offsets.h"

#include <cstddef>

namespace velk::rtl {

OffsetSpan YearOffsets::SpanAt(std::int64_t instant) const noexcept {
  OffsetSpan span{begin, end, initial};
  for (std::size_t step = 0; step < static_cast<std::size_t>(steps); ++step) {
    // With two steps at 100 and 200, instant 150 gives [100, 200) and offset[0].
    if (instant < at[step]) {
      span.end = at[step];
      break;
    }
    span.begin = at[step];
    span.offset = offset[step];
  }
  return span;
}

OffsetSpanCache& OffsetSpanCache::operator=(const OffsetSpanCache& other) noexcept {
  // An empty span makes Find miss until the next Keep.
  if (this != &other) Keep(OffsetSpan{});
  return *this;
}

void OffsetSpanCache::Keep(const OffsetSpan& span) noexcept {
  std::uint32_t sequence = sequence_.load(std::memory_order_relaxed);
  if (sequence % 2 != 0 || !sequence_.compare_exchange_strong(sequence, sequence + 1, std::memory_order_relaxed)) {
    return;
  }
  // Without this fence a reader could see a new field under the old even sequence and accept a
  // mixed span.
  std::atomic_thread_fence(std::memory_order_release);
  begin_.store(span.begin, std::memory_order_relaxed);
  end_.store(span.end, std::memory_order_relaxed);
  offset_.store(span.offset, std::memory_order_relaxed);
  sequence_.store(sequence + 2, std::memory_order_release);
}

}  // namespace velk::rtl
