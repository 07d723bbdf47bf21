// The one place that opens a socket: an AF_UNIX datagram socket that sends
// to one address.
//
// An address is a file system path or a name in Linux's abstract namespace.
// A message is one datagram, sent with one sendto system call that never
// waits and is no cancellation point: a receiver that stops reading cannot
// stall the sender, it only makes the send fail. Failures come back as a
// Status (status.h); SysErrorMessage (system_error.h) turns them into text.
// After Open nothing here allocates.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <optional>
#include <string_view>

#include "velk/rtl/file.h"

namespace velk::rtl {

struct UnixAddress {
  sockaddr_un address{};
  socklen_t size = 0;  // the bytes of address that count
};

// The address of the socket file at path (stored with its terminating NUL).
// nullopt when path is empty, holds a NUL, or is longer than the kernel takes.
std::optional<UnixAddress> PathAddress(std::string_view path) noexcept;

// The address of name in the abstract namespace (stored after a leading
// NUL). nullopt when name is empty, holds a NUL, or is longer than the
// kernel takes.
std::optional<UnixAddress> AbstractAddress(std::string_view name) noexcept;

class DatagramSocket {
 public:
  // A closed socket: Send fails with ENOTCONN.
  DatagramSocket() = default;

  // Opens an unbound close-on-exec socket whose datagrams go to destination.
  // On failure the socket stays closed.
  Status Open(const UnixAddress& destination) noexcept;

  bool IsOpen() const noexcept { return file_.IsOpen(); }

  // Sends message as one datagram, without waiting, retrying an interrupted
  // call; fails with ENOTCONN when the socket is not open, with EAGAIN when
  // the receiver's queue is full. Any thread.
  Status Send(std::string_view message) const noexcept;

 private:
  File file_;
  UnixAddress destination_;
};

}  // namespace velk::rtl
