#include "velk/rtl/exception.h"

#include <execinfo.h>

#include <algorithm>

namespace velk::rtl {

void Exception::RecordOrigin(const void* address) noexcept {
  address_ = address;
  // backtrace() sees this function and Raise first; the report starts above them.
  constexpr int kSkipped = 2;
  std::array<void*, kMaxFrames + kSkipped> all{};
  const int depth = ::backtrace(all.data(), static_cast<int>(all.size()));
  const int kept = std::max(0, depth - kSkipped);
  std::copy_n(all.begin() + kSkipped, kept, frames_.begin());
  frame_count_ = static_cast<std::size_t>(kept);
}

}  // namespace velk::rtl
