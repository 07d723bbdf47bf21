#include "framework/rtl/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

namespace velk::rtl {

namespace {

// The highest descriptor that was ever made into a File.
std::atomic<int> g_highest_own{STDERR_FILENO};

}  // namespace

File::File(int fd) noexcept : fd_(fd) {
  int highest = g_highest_own.load(std::memory_order_relaxed);
  while (fd > highest && !g_highest_own.compare_exchange_weak(highest, fd, std::memory_order_relaxed)) {
  }
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.Release();
  }
  return *this;
}

int File::Release() noexcept {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void File::Close() noexcept {
  // close() is not retried on EINTR: on Linux the descriptor is gone either way.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

File OpenFile(const char* path, int flags, mode_t mode, int* error) noexcept {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && error != nullptr) *error = errno;
  return File(fd);
}

bool TryLockShared(int fd) noexcept {
  int result;
  do {
    result = ::flock(fd, LOCK_SH | LOCK_NB);
  } while (result < 0 && errno == EINTR);
  return result == 0;
}

namespace {

bool IsRegularFile(int fd) noexcept {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

// Closes first to last (inclusive).
void CloseRange(int first, int last) noexcept {
  if (first <= last) ::close_range(static_cast<unsigned>(first), static_cast<unsigned>(last), 0);
}

}  // namespace

bool Truncate(int fd) noexcept {
  if (!IsRegularFile(fd)) return true;
  int result;
  do {
    result = ::ftruncate(fd, 0);
  } while (result < 0 && errno == EINTR);
  return result == 0;
}

std::optional<std::string> ReadFilePrefix(const char* path, std::size_t limit) {
  File file = OpenFile(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0);
  if (!file.IsOpen() || !IsRegularFile(file.Descriptor())) return std::nullopt;
  // The buffer grows as the file turns out to need it: the files read here
  // are a few KiB, and touching the whole limit would cost more than the
  // read itself.
  constexpr std::size_t kFirstChunk = 4096;
  std::string data;
  std::size_t filled = 0;
  while (filled < limit) {
    if (filled == data.size()) data.resize(std::min(limit, std::max(kFirstChunk, 2 * data.size())));
    const ssize_t got = ::read(file.Descriptor(), data.data() + filled, data.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  data.resize(filled);
  return data;
}

bool FileExists(const char* path) noexcept {
  struct stat info {};
  return ::stat(path, &info) == 0;
}

bool IsOpenDescriptor(int fd) noexcept { return ::fcntl(fd, F_GETFD) >= 0 || errno != EBADF; }

void CloseInheritedDescriptors() noexcept {
  // A few calls, whatever the descriptor limit: one test for each number up
  // to the highest of our own, and one close_range for each gap.
  const int highest = g_highest_own.load(std::memory_order_relaxed);
  int next = STDERR_FILENO + 1;
  for (int fd = next; fd <= highest; ++fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0 || (flags & FD_CLOEXEC) == 0) continue;
    CloseRange(next, fd - 1);
    next = fd + 1;
  }
  CloseRange(next, std::numeric_limits<int>::max());
}

std::string OpenErrorMessage(int err) {
  switch (err) {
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
      std::snprintf(text, sizeof text, "Unknown Run-Time error : %3.3d", err);
      return text;
    }
  }
}

std::string SysErrorMessage(int err) {
  // The GNU strerror_r: thread-safe, and the text it returns may be its own
  // and not the buffer.
  char buffer[128];
  return ::strerror_r(err, buffer, sizeof buffer);
}

}  // namespace velk::rtl
