// The one place that opens, reads, writes, locks and closes files. What
// belongs to the process as a whole (its standard descriptors and output,
// its executable's path, its working folder) is process.h's.
//
// Everything above works with File, a move-only owner of a descriptor, and
// with the few operations below. Interrupted calls are retried here, and
// errno is turned into the user's message here and nowhere else.
#pragma once

// Internal to the framework, not its API: installed only because text_file.h and daemons/event_log.h include it.

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velk::rtl {

class File {
 public:
  File() = default;
  // Takes over fd (or nothing, for -1). Every descriptor of the process's
  // own is made into a File; CloseInheritedDescriptors relies on it.
  explicit File(int fd) noexcept;
  File(File&& other) noexcept : fd_(other.Release()) {}
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { Close(); }

  bool IsOpen() const noexcept { return fd_ >= 0; }
  int Descriptor() const noexcept { return fd_; }
  int Release() noexcept;
  void Close() noexcept;

 private:
  int fd_ = -1;
};

// Opens path with flags (O_CLOEXEC is always added) and mode, retrying while
// the call is interrupted. On failure the File is closed and *error (when
// given) holds errno.
File OpenFile(const char* path, int flags, mode_t mode, int* error = nullptr) noexcept;

// Opens path as OpenFile does, for a file that the process writes in a
// folder where others may write too. A symbolic link is followed only when
// it belongs to the effective user or to root; a link of any other user
// fails with EACCES, the error that the kernel gives where it protects links
// itself (fs.protected_symlinks), so that nobody can point the file at
// another one that the process may write and have it cut or filled. A
// link's target is checked the same way, each link that it leads to in
// turn. Race-free: each link is opened itself, its owner and target are
// read from that descriptor, and the target is opened relative to the
// folder descriptor the link was found in, so no link or folder that is
// swapped meanwhile is ever followed unchecked. The folders of a path are
// resolved as the kernel resolves them. Without a link at the end, the cost
// is the one open call.
File OpenFollowingOwnLinks(const char* path, int flags, mode_t mode, int* error = nullptr) noexcept;

// Hands size bytes to fd with one write call, repeated only while it is
// interrupted. Returns true when all bytes were taken. On a descriptor
// opened with O_NONBLOCK, a write that would wait (a FIFO whose reader
// stalls) fails at once, like any other failed write. Inline: each
// heartbeat writes twice. The call goes through syscall(), not write():
// no thread of the framework is ever cancelled, and write() of a process
// with threads marks a cancellation point around every call, more than
// half of the C library's user-space work for it.
inline bool WriteOnce(int fd, const char* data, std::size_t size) noexcept {
  long written;
  do {
    written = ::syscall(SYS_write, fd, data, size);
  } while (written < 0 && errno == EINTR);
  return written >= 0 && static_cast<std::size_t>(written) == size;
}

// Takes a shared advisory lock without waiting; false when another process
// holds the file under an exclusive lock (or the lock fails otherwise).
bool TryLockShared(int fd) noexcept;

// Cuts a regular file to length 0; false on failure. Anything else (a
// device such as /dev/null, a FIFO) has no length to cut and is left as it is.
bool Truncate(int fd) noexcept;

// Up to limit bytes from the start of a regular file; nullopt when it cannot
// be opened or read, or is not a regular file. The open never waits: a FIFO
// without a writer gives nullopt at once. On nullopt, *error (when given)
// holds errno, or 0 for a file that is not a regular one.
std::optional<std::string> ReadFilePrefix(const char* path, std::size_t limit, int* error = nullptr);

// True when path names an existing file system object (links followed).
bool FileExists(const char* path) noexcept;

// fd is an open descriptor of this process.
bool IsOpenDescriptor(int fd) noexcept;

// Closes every descriptor above 2 that came with the process through exec,
// and keeps those that it opened itself, which all carry close-on-exec
// (OpenFile adds it; exec closes every descriptor that has it) and none of
// which lies above the highest ever made into a File. Needs no /proc: the
// gaps between the kept descriptors are closed with close_range.
void CloseInheritedDescriptors() noexcept;

// The message for a failed open with errno err: "Access denied" (EACCES,
// EROFS, EISDIR), "File not found", "Too many open files" or
// "Unknown Run-Time error : NNN" (EPERM among them, as 001).
std::string OpenErrorMessage(int err);

// The message the system gives for errno value err, such as "Resource
// temporarily unavailable" for EAGAIN; for operations other than opening a
// file, which has its own messages above.
std::string SysErrorMessage(int err);

// The mode a log file is created with, less the umask: only its owner may
// write it, so no other user can forge, cut or fill it, even under umask 0,
// which background mode sets.
inline constexpr mode_t kLogFileMode = 0644;

// The message for any failed or short write.
inline constexpr std::string_view kWriteErrorMessage = "Disk Full";

}  // namespace velk::rtl
