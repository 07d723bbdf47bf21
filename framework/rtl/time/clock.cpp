/*
 * Sleeps through clock_nanosleep, which returns its error number instead of setting errno, hence
 * the comparison with EINTR.
 */
#include "framework/rtl/time/clock.h"

#include <time.h>

#include <cerrno>

namespace velk::rtl {

void SleepMs(std::int64_t ms) noexcept {
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000};
  while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
  }
}

}  // namespace velk::rtl
