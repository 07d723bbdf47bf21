#include "velk/rtl/system_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace velk::rtl {

std::string OpenErrorMessage(int error) {
  switch (error) {
    case EACCES:
    case EROFS:
    case EISDIR:
      return "Access denied";
    case ENOENT:
      return "File not found";
    case EMFILE:
    case ENFILE:
      return "Too many open files";
    default: {
      char text[48];
      std::snprintf(text, sizeof text, "Unknown Run-Time error : %3.3d", error);
      return text;
    }
  }
}

std::string SysErrorMessage(int error) {
  // The GNU strerror_r: thread-safe, where strerror is not, and the text it
  // returns may be its own and not the buffer.
  char buffer[128];
  return ::strerror_r(error, buffer, sizeof buffer);
}

}  // namespace velk::rtl
