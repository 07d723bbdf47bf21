#include "velk/rtl/file.h"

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

Result<File> OpenFile(const char* path, int flags, mode_t mode) noexcept {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Status::FromErrno();
  return File(fd);
}

namespace {

// The kernel's own bound on the links of one path.
constexpr int kLinkLimit = 40;

Result<File> OpenAt(int folder, const char* name, int flags, mode_t mode) noexcept {
  int fd;
  do {
    fd = ::openat(folder, name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Status::FromErrno();
  return File(fd);
}

// Opens the folder of name, relative to base, and points *leaf at name's
// last component; name is cut in place.
Result<File> OpenFolderOf(int base, char* name, const char** leaf) noexcept {
  char* slash = std::strrchr(name, '/');
  const char* folder = ".";
  *leaf = name;
  if (slash != nullptr) {
    *slash = '\0';
    folder = slash == name ? "/" : name;
    *leaf = slash + 1;
  }
  if (**leaf == '\0') *leaf = ".";  // "folder/" names the folder itself
  return OpenAt(base, folder, O_PATH | O_DIRECTORY, 0);
}

// Whose symbolic links are followed: the process's own and root's.
bool TrustedOwner(uid_t owner) noexcept { return owner == 0 || owner == ::geteuid(); }

}  // namespace

Result<File> OpenFollowingOwnLinks(const char* path, int flags, mode_t mode) noexcept {
  Result<File> file = OpenAt(AT_FDCWD, path, flags | O_NOFOLLOW, mode);
  // ELOOP with O_NOFOLLOW: the last component is a symbolic link (or the
  // folders loop, which the folder's open below reports again).
  if (file.Ok() || file.Errno() != ELOOP) return file;
  std::array<char, PATH_MAX> name{};
  const std::size_t path_size = std::strlen(path) + 1;
  if (path_size > name.size()) return Status::Failure(ENAMETOOLONG);
  std::memcpy(name.data(), path, path_size);
  File folder;
  int base = AT_FDCWD;
  for (int looks = 0; looks < kLinkLimit; ++looks) {
    const char* leaf = nullptr;
    Result<File> next = OpenFolderOf(base, name.data(), &leaf);
    if (!next.Ok()) return next.AsStatus();
    folder = std::move(next).Value();
    base = folder.Descriptor();
    const Result<File> link = OpenAt(base, leaf, O_PATH | O_NOFOLLOW, 0);
    if (!link.Ok()) return link.AsStatus();
    struct stat info {};
    if (::fstat(link->Descriptor(), &info) != 0) return Status::FromErrno();
    if (!S_ISLNK(info.st_mode)) {
      // Replaced by a file meanwhile: that file is opened, and checked again.
      std::memmove(name.data(), leaf, std::strlen(leaf) + 1);
    } else if (!TrustedOwner(info.st_uid)) {
      return Status::Failure(EACCES);
    } else {
      const ssize_t length = ::readlinkat(link->Descriptor(), "", name.data(), name.size());
      if (length < 0) return Status::FromErrno();
      if (static_cast<std::size_t>(length) == name.size()) return Status::Failure(ENAMETOOLONG);
      name[static_cast<std::size_t>(length)] = '\0';
    }
    // The target, a relative one in the link's folder.
    file = OpenAt(base, name.data(), flags | O_NOFOLLOW, mode);
    if (file.Ok() || file.Errno() != ELOOP) return file;
  }
  return file;
}

Status TryLockShared(int fd) noexcept {
  int result;
  do {
    result = ::flock(fd, LOCK_SH | LOCK_NB);
  } while (result < 0 && errno == EINTR);
  return result == 0 ? Status() : Status::FromErrno();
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

Status Truncate(int fd) noexcept {
  if (!IsRegularFile(fd)) return {};
  int result;
  do {
    result = ::ftruncate(fd, 0);
  } while (result < 0 && errno == EINTR);
  return result == 0 ? Status() : Status::FromErrno();
}

Result<std::string> ReadFilePrefix(const char* path, std::size_t limit) {
  const Result<File> opened = OpenFile(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0);
  if (!opened.Ok()) return opened.AsStatus();
  const File& file = opened.Value();
  if (!IsRegularFile(file.Descriptor())) return Status::Failure(EINVAL);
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
    if (got < 0) return Status::FromErrno();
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
