// The one place that reads the clock and sleeps.
#pragma once

#include "framework/rtl/config.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace velk::rtl {

// Milliseconds since 1970-01-01 00:00:00 UTC; finer digits are truncated.
// Inline: a heartbeat reads the clock three times.
inline std::int64_t WallClockMs() noexcept {
  timespec now;  // written by the call
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// Sleeps for ms milliseconds. An interrupted sleep resumes for the time that
// remains, so the pause is never shorter than asked. Inline, as each
// heartbeat sleeps; through syscall(), as no thread of the framework is
// ever cancelled (see WriteOnce in file.h).
inline void SleepMs(std::int64_t ms) noexcept {
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000};
  while (::syscall(SYS_clock_nanosleep, CLOCK_MONOTONIC, 0, &left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace velk::rtl
