// The one place that reads the clocks and sleeps: the wall clock for the
// time of day, the monotonic clock for intervals and sleeps.
#pragma once

#include "velk/rtl/config.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace velk::rtl {

// Milliseconds on clock; finer digits are truncated.
inline std::int64_t ClockMs(clockid_t clock) noexcept {
  timespec now;  // written by the call
  ::clock_gettime(clock, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// Milliseconds since 1970-01-01 00:00:00 UTC: the time of day. Inline: a
// heartbeat reads the clock three times.
inline std::int64_t WallClockMs() noexcept { return ClockMs(CLOCK_REALTIME); }

// Milliseconds on the monotonic clock, from a start fixed at boot: what
// times an interval, as a step of the wall clock (a manual setting, NTP's
// correction at boot) never moves it.
inline std::int64_t MonotonicMs() noexcept { return ClockMs(CLOCK_MONOTONIC); }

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
