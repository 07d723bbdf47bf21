// The one place that reads the clock and sleeps.
#pragma once

#include <cstdint>

namespace velk::rtl {

// Milliseconds since 1970-01-01 00:00:00 UTC; finer digits are truncated.
std::int64_t WallClockMs() noexcept;

// Sleeps for ms milliseconds. An interrupted sleep resumes for the time that
// remains, so the pause is never shorter than asked.
void SleepMs(std::int64_t ms) noexcept;

}  // namespace velk::rtl
