#include "framework/rtl/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace velk::rtl {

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

bool WriteOnce(int fd, const char* data, std::size_t size) noexcept {
  ssize_t written;
  do {
    written = ::write(fd, data, size);
  } while (written < 0 && (errno == EINTR || errno == EAGAIN));
  return written >= 0 && static_cast<std::size_t>(written) == size;
}

bool TryLockShared(int fd) noexcept {
  int result;
  do {
    result = ::flock(fd, LOCK_SH | LOCK_NB);
  } while (result < 0 && errno == EINTR);
  return result == 0;
}

bool Truncate(int fd) noexcept {
  int result;
  do {
    result = ::ftruncate(fd, 0);
  } while (result < 0 && errno == EINTR);
  return result == 0;
}

std::optional<std::string> ReadFilePrefix(const char* path, std::size_t limit) {
  File file = OpenFile(path, O_RDONLY, 0);
  if (!file.IsOpen()) return std::nullopt;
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

std::string OpenErrorMessage(int err) {
  switch (err) {
    case EACCES:
    case EPERM:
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

}  // namespace velk::rtl
