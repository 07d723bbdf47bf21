// Standard error as the service manager's journal: the one place that
// reads JOURNAL_STREAM and writes to standard error.
//
// A manager that connects a service's standard error to its journal says so
// in JOURNAL_STREAM, "<device>:<inode>" of the stream it connected (both in
// decimal, as fstat gives them). A process whose standard error has since
// gone elsewhere (a redirection, a detach onto /dev/null) keeps the variable
// but no longer holds that stream, so the variable counts only while it
// names what descriptor 2 holds now. The journal then reads each line, and
// a line that begins with "<N>", N a syslog priority (3 error, 6
// information), gets that priority; the journal stamps its own time and
// identifier.
//
// A line written here never holds the process up: the journal's stream is
// a socket, and each line is one send that does not wait for room
// (MSG_DONTWAIT), so a journal that stalls only makes the line fail. A
// regular file takes a write without waiting for room. Anything else (a
// pipe, a FIFO, a terminal) is written through a description of its own,
// opened without blocking through /proc/self/fd, so that no other holder of
// the shared description sees its flags change. Failures come back as a
// Status (status.h).
#pragma once

#include <sys/types.h>

#include <string_view>
#include <utility>

#include "velk/rtl/file.h"

namespace velk::rtl {

// Whether value, a JOURNAL_STREAM, names the file with device and inode:
// two decimal numbers of at most 64 bits each, joined by one ':'. Any other
// form (empty, a part missing, a sign, a blank, a third part, a number past
// 64 bits) names no file.
bool JournalStreamNames(std::string_view value, dev_t device, ino_t inode) noexcept;

class JournalStream {
 public:
  // Closed: nothing is written.
  JournalStream() = default;
  // A moved-from stream is closed.
  JournalStream(JournalStream&& other) noexcept
      : own_(std::move(other.own_)), fd_(std::exchange(other.fd_, -1)), socket_(other.socket_) {}
  JournalStream& operator=(JournalStream&& other) noexcept {
    own_ = std::move(other.own_);
    fd_ = std::exchange(other.fd_, -1);
    socket_ = other.socket_;
    return *this;
  }

  // The journal's stream on descriptor fd when journal_stream (the value of
  // JOURNAL_STREAM, null without one) names the file that fd holds; closed
  // when it names none or another, or when fd cannot be looked at or, for a
  // pipe or the like, opened anew.
  static JournalStream On(int fd, const char* journal_stream) noexcept;
  // The same for standard error and the process's JOURNAL_STREAM.
  static JournalStream OfStandardError() noexcept;

  bool IsOpen() const noexcept { return fd_ >= 0; }

  // Writes line, which should end with a line feed, with one call that
  // never waits (see the top of this file). Fails with EBADF when closed,
  // with EAGAIN when the stream has no room now, and with ENOSPC when only
  // part was taken: the rest is not sent. Retries an interrupted call. Any
  // thread; lines from several threads interleave only when they are longer
  // than the stream takes at once (a pipe's 4096 bytes).
  Status Write(std::string_view line) const noexcept;

 private:
  File own_;  // the description of its own, for a stream that is neither a socket nor a regular file
  int fd_ = -1;
  bool socket_ = false;
};

}  // namespace velk::rtl
