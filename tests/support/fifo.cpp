/*
 * Opens both kinds of FIFO end without blocking, so a test can drain or fill one at its own pace.
 * A failed open leaves a negative descriptor, which yields no content and a false Fill.
 */
#include "tests/support/fifo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace velk::testing {

void MakeFifo(const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0) << path; }

FifoReader::FifoReader(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}

const std::string& FifoReader::Content() {
  char buffer[4096];
  // Stops at zero, when no writer is connected, as well as when nothing is waiting; later calls
  // add to content_.
  for (ssize_t got; fd_ >= 0 && (got = ::read(fd_, buffer, sizeof buffer)) > 0;) {
    content_.append(buffer, static_cast<std::size_t>(got));
  }
  return content_;
}

void FifoReader::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Without a reader already present, this open fails.
FifoFiller::FifoFiller(const std::string& path) : fd_(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) {}

FifoFiller::~FifoFiller() {
  if (fd_ >= 0) ::close(fd_);
}

bool FifoFiller::Fill() const {
  static const char kFill[4096] = {};
  while (::write(fd_, kFill, sizeof kFill) > 0) {
  }
  // Single bytes fill the space too small for a whole block.
  while (::write(fd_, kFill, 1) > 0) {
  }
  return fd_ >= 0 && errno == EAGAIN;
}

}  // namespace velk::testing
