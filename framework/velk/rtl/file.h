// The one place that opens, reads, writes, locks and closes files. What
// belongs to the process as a whole (its standard descriptors and output,
// its executable's path, its working folder) is process.h's.
//
// Everything above works with File, a move-only owner of a descriptor, and
// with the few operations below. Interrupted calls are retried here. A
// failure comes back as a Status or a Result (status.h), the errno of the
// call that failed; its text is system_error.h's.
#pragma once

// Internal to the framework, not its API: installed only because text_file.h and daemons/event_log.h include it.

#include "velk/rtl/config.h"

#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

#include "velk/rtl/status.h"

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
// the call is interrupted: the open file, or the failure of the open.
Result<File> OpenFile(const char* path, int flags, mode_t mode) noexcept;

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
Result<File> OpenFollowingOwnLinks(const char* path, int flags, mode_t mode) noexcept;

// The outcome of a write call that hands size bytes: the call is made
// again while it is interrupted; Ok when it took them all, ENOSPC when it
// took a part, the call's errno when it failed.
template <class WriteCall>
Status WholeWrite(std::size_t size, WriteCall write_call) noexcept {
  for (;;) {
    const long written = write_call();
    if (written >= 0) return static_cast<std::size_t>(written) == size ? Status() : Status::Failure(ENOSPC);
    if (errno != EINTR) return Status::FromErrno();
  }
}

// Hands size bytes to fd with one write call, repeated only while it is
// interrupted. Ok when all bytes were taken; a write that the kernel takes
// only in part fails with ENOSPC, as the rest found no room (a full disk, a
// file-size limit, a pipe with room for part of it). On a descriptor
// opened with O_NONBLOCK, a write that would wait (a FIFO whose reader
// stalls) fails at once with EAGAIN, like any other failed write. Inline:
// each heartbeat writes twice, and a success costs what a bool would: the
// result is known before errno is read. The call goes through syscall(),
// not write(): no thread of the framework is ever cancelled, and write() of
// a process with threads marks a cancellation point around every call,
// more than half of the C library's user-space work for it.
inline Status WriteOnce(int fd, const char* data, std::size_t size) noexcept {
  return WholeWrite(size, [&] { return ::syscall(SYS_write, fd, data, size); });
}

// Hands first and then second to fd with one writev call, as WriteOnce
// hands one buffer, with the same retries and failures: a text and its
// line end go as one write without being copied together first.
inline Status WriteOnce(int fd, std::string_view first, std::string_view second) noexcept {
  // writev only reads the parts; iovec has no const form.
  const std::array<iovec, 2> parts{
      {{const_cast<char*>(first.data()), first.size()}, {const_cast<char*>(second.data()), second.size()}}};
  return WholeWrite(first.size() + second.size(),
                    [&] { return ::syscall(SYS_writev, fd, parts.data(), parts.size()); });
}

// Takes a shared advisory lock without waiting; fails with EWOULDBLOCK when
// another process holds the file under an exclusive lock.
Status TryLockShared(int fd) noexcept;

// Cuts a regular file to length 0. Anything else (a device such as
// /dev/null, a FIFO) has no length to cut and is left as it is, which is Ok.
Status Truncate(int fd) noexcept;

// Up to limit bytes from the start of a regular file, or the failure to
// open or read it; a file that is not a regular one fails with EINVAL. The
// open never waits: a FIFO without a writer fails at once.
Result<std::string> ReadFilePrefix(const char* path, std::size_t limit);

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

// The mode a log file is created with, less the umask: only its owner may
// write it, so no other user can forge, cut or fill it, even under umask 0,
// which background mode sets.
inline constexpr mode_t kLogFileMode = 0644;

// The message for any failed or short write.
inline constexpr std::string_view kWriteErrorMessage = "Disk Full";

}  // namespace velk::rtl
