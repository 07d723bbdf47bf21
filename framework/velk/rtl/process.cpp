#include "velk/rtl/process.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "velk/rtl/file.h"

namespace velk::rtl {

namespace {

bool g_stdout_was_closed = false;

// What a standard descriptor holds when it has nothing else: /dev/null, or,
// in a root without one, "/" opened for no input or output at all, on which
// every read and write fails at once. Either way the number is taken, so no
// file opened later lands on it.
File OpenPlaceholder() noexcept {
  Result<File> null = OpenFile("/dev/null", O_RDWR, 0);
  if (null.Ok()) return std::move(null).Value();
  return OpenFile("/", O_PATH | O_DIRECTORY, 0).Value();
}

}  // namespace

Result<std::string> ExecutablePath() {
  std::array<char, 4096> path{};
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length < 0) return Status::FromErrno();
  if (static_cast<std::size_t>(length) == path.size()) return Status::Failure(ENAMETOOLONG);
  return std::string(path.data(), static_cast<std::size_t>(length));
}

std::string StartedExecutablePath(std::string path) {
  constexpr std::string_view kUnlinked = " (deleted)";
  constexpr std::string_view kMemoryFile = "/memfd:";
  if (!path.ends_with(kUnlinked)) return path;
  struct stat named {};
  struct stat running {};
  if (::stat(path.c_str(), &named) == 0 && ::stat("/proc/self/exe", &running) == 0 && named.st_dev == running.st_dev &&
      named.st_ino == running.st_ino) {
    return path;
  }
  path.resize(path.size() - kUnlinked.size());
  if (path.starts_with(kMemoryFile)) path.erase(1, kMemoryFile.size() - 1);
  return path;
}

void UseOneHeap() noexcept {
  // Fails only for an unknown parameter; the heaps are then as they were.
  [[maybe_unused]] const int set = ::mallopt(M_ARENA_MAX, 1);
}

void OpenStandardDescriptors() noexcept {
  // The lowest free descriptor is the one an open takes, and the lower ones
  // are all open by the time each is reached.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (IsOpenDescriptor(fd)) continue;
    if (fd == STDOUT_FILENO) g_stdout_was_closed = true;
    File placeholder = OpenPlaceholder();
    if (placeholder.Descriptor() == fd) placeholder.Release();
  }
}

Status WriteStdout(std::string_view text) noexcept {
  if (g_stdout_was_closed) return Status::Failure(EBADF);
  while (!text.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return Status::FromErrno();
    // Nothing taken of a write that asked for something: no room at all.
    if (written == 0) return Status::Failure(ENOSPC);
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Status Detach() noexcept {
  const pid_t child = ::fork();
  if (child < 0) return Status::FromErrno();
  if (child > 0) ::_exit(0);
  if (::setsid() < 0) return Status::FromErrno();
  ::umask(0);
  // "/" always exists; should the change fail, the child runs where it is.
  [[maybe_unused]] const int changed = ::chdir("/");
  // The caller's terminal or pipe is replaced, never closed: a closed
  // standard descriptor would be taken by the next file opened. Only when
  // not one descriptor is left do they stay as they are.
  File placeholder = OpenPlaceholder();
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO && placeholder.IsOpen(); ++fd) {
    if (placeholder.Descriptor() != fd) ::dup2(placeholder.Descriptor(), fd);
  }
  if (placeholder.Descriptor() <= STDERR_FILENO) placeholder.Release();
  placeholder.Close();
  // A caller's pipe held open here would keep the caller waiting for an end
  // of file that never comes.
  CloseInheritedDescriptors();
  return {};
}

void ReportToSystemLog(std::string_view identification, std::string_view message) noexcept {
  // openlog keeps the pointer until closelog.
  std::array<char, 64> ident{};
  std::copy_n(identification.begin(), std::min(identification.size(), ident.size() - 1), ident.begin());
  ::openlog(ident.data(), LOG_PID, LOG_DAEMON);
  ::syslog(LOG_ERR, "%.*s", static_cast<int>(message.size()), message.data());
  ::closelog();
}

}  // namespace velk::rtl
