// The C library's reading of a zone file, as an oracle for the reader under
// test: localtime_r with TZ=:<file>, which reads the file with glibc's own
// code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velk::testing {

// Sets TZ to ":" + path for the life of the object, and restores it after.
// TZ is process-wide: one at a time, on one thread.
class CLibraryZone {
 public:
  explicit CLibraryZone(const std::string& path);
  CLibraryZone(const CLibraryZone&) = delete;
  CLibraryZone& operator=(const CLibraryZone&) = delete;
  ~CLibraryZone();

  // The offset in seconds east of UTC at utc_seconds (tm_gmtoff), leap
  // seconds left out as the C library leaves them out of it.
  static long OffsetAt(std::int64_t utc_seconds);
  // The local date and time at utc_seconds, "yyyy-mm-dd hh:nn:ss", the
  // seconds reading 60 during an inserted leap second.
  static std::string LocalText(std::int64_t utc_seconds);

 private:
  std::optional<std::string> old_;
};

}  // namespace velk::testing
