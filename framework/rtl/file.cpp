#include "framework/rtl/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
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

namespace {

// The kernel's own bound on the links of one path.
constexpr int kLinkLimit = 40;

File OpenAt(int folder, const char* name, int flags, mode_t mode, int* error) noexcept {
  int fd;
  do {
    fd = ::openat(folder, name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) *error = errno;
  return File(fd);
}

// Opens the folder of name, relative to base, and points *leaf at name's
// last component; name is cut in place.
File OpenFolderOf(int base, char* name, const char** leaf, int* error) noexcept {
  char* slash = std::strrchr(name, '/');
  const char* folder = ".";
  *leaf = name;
  if (slash != nullptr) {
    *slash = '\0';
    folder = slash == name ? "/" : name;
    *leaf = slash + 1;
  }
  if (**leaf == '\0') *leaf = ".";  // "folder/" names the folder itself
  return OpenAt(base, folder, O_PATH | O_DIRECTORY, 0, error);
}

// Whose symbolic links are followed: the process's own and root's.
bool TrustedOwner(uid_t owner) noexcept { return owner == 0 || owner == ::geteuid(); }

}  // namespace

File OpenFollowingOwnLinks(const char* path, int flags, mode_t mode, int* error) noexcept {
  int err = 0;
  File file = OpenAt(AT_FDCWD, path, flags | O_NOFOLLOW, mode, &err);
  std::array<char, PATH_MAX> name{};
  const std::size_t path_size = std::strlen(path) + 1;
  if (!file.IsOpen() && err == ELOOP && path_size > name.size()) err = ENAMETOOLONG;
  if (!file.IsOpen() && err == ELOOP) std::memcpy(name.data(), path, path_size);
  // ELOOP with O_NOFOLLOW: the last component is a symbolic link (or the
  // folders loop, which the folder's open below reports again).
  File folder;
  int base = AT_FDCWD;
  for (int looks = 0; !file.IsOpen() && err == ELOOP && looks < kLinkLimit; ++looks) {
    const char* leaf = nullptr;
    File next = OpenFolderOf(base, name.data(), &leaf, &err);
    if (!next.IsOpen()) break;
    folder = std::move(next);
    base = folder.Descriptor();
    const File link = OpenAt(base, leaf, O_PATH | O_NOFOLLOW, 0, &err);
    if (!link.IsOpen()) break;
    struct stat info {};
    if (::fstat(link.Descriptor(), &info) != 0) {
      err = errno;
      break;
    }
    if (!S_ISLNK(info.st_mode)) {
      // Replaced by a file meanwhile: that file is opened, and checked again.
      std::memmove(name.data(), leaf, std::strlen(leaf) + 1);
    } else if (!TrustedOwner(info.st_uid)) {
      err = EACCES;
      break;
    } else {
      const ssize_t length = ::readlinkat(link.Descriptor(), "", name.data(), name.size());
      if (length < 0 || static_cast<std::size_t>(length) == name.size()) {
        err = length < 0 ? errno : ENAMETOOLONG;
        break;
      }
      name[static_cast<std::size_t>(length)] = '\0';
    }
    // The target, a relative one in the link's folder.
    file = OpenAt(base, name.data(), flags | O_NOFOLLOW, mode, &err);
  }
  if (!file.IsOpen() && error != nullptr) *error = err;
  return file;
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

std::optional<std::string> ReadFilePrefix(const char* path, std::size_t limit, int* error) {
  int unused = 0;
  if (error == nullptr) error = &unused;
  File file = OpenFile(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0, error);
  if (!file.IsOpen()) return std::nullopt;
  if (!IsRegularFile(file.Descriptor())) {
    *error = 0;
    return std::nullopt;
  }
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
    if (got < 0) {
      *error = errno;
      return std::nullopt;
    }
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

}  // namespace velk::rtl
