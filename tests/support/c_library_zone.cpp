/*
 * Points the process's TZ at one zone file and lets localtime_r answer for it. The static readers
 * use whatever zone is current, so they describe that file while an object is alive. localtime_r
 * need not look at TZ again by itself, hence tzset after each change.
 */
#include "tests/support/c_library_zone.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace velk::testing {

CLibraryZone::CLibraryZone(const std::string& path) {
  // Copied at once, because setenv may invalidate the pointer that getenv returned.
  if (const char* old = std::getenv("TZ")) old_ = old;
  ::setenv("TZ", (":" + path).c_str(), 1);
  ::tzset();
}

CLibraryZone::~CLibraryZone() {
  // An unset TZ and an empty one mean different things, so absence is restored as absence.
  if (old_) {
    ::setenv("TZ", old_->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

long CLibraryZone::OffsetAt(std::int64_t utc_seconds) {
  const auto time = static_cast<std::time_t>(utc_seconds);
  std::tm local{};
  // Fails when the year does not fit tm_year; the result is then far outside the range of real
  // offsets.
  if (::localtime_r(&time, &local) == nullptr) return -1'000'000;
  return local.tm_gmtoff;
}

std::string CLibraryZone::LocalText(std::int64_t utc_seconds) {
  const auto time = static_cast<std::time_t>(utc_seconds);
  std::tm local{};
  if (::localtime_r(&time, &local) == nullptr) return "no local time";
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

}  // namespace velk::testing
