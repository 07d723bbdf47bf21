// The service manager's notification socket: the one place that opens a
// socket and reads the manager's variables.
//
// A service manager that wants to hear from its process names an AF_UNIX
// datagram socket in NOTIFY_SOCKET, either a path ("/run/systemd/notify")
// or an abstract name written "@name". A message is one datagram of
// newline-separated VARIABLE=value assignments ("READY=1", "STATUS=...").
// WATCHDOG_USEC asks for "WATCHDOG=1" at least that often, in microseconds;
// WATCHDOG_PID, when set, names the one process meant to send it.
//
// Without NOTIFY_SOCKET (or with it empty) nothing is opened and Send is
// never worth calling. After construction nothing here allocates, and a
// message costs one sendto() that never waits: a manager that stops reading
// cannot stall the sender, it only makes the send fail.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <optional>
#include <string>
#include <string_view>

#include "framework/rtl/file.h"

namespace velk::rtl {

struct NotifyAddress {
  sockaddr_un address{};
  socklen_t size = 0;  // the bytes of address that count
};

// The address that a NOTIFY_SOCKET value names: an absolute path, or "@"
// followed by an abstract name. nullopt for anything else (a relative path,
// a lone "@", an embedded NUL, a name longer than the kernel takes).
std::optional<NotifyAddress> ParseNotifyAddress(std::string_view value) noexcept;

// A decimal number above 0 with nothing around it; nullopt otherwise.
std::optional<unsigned long long> ParsePositive(std::string_view value) noexcept;

class NotifySocket {
 public:
  // Reads NOTIFY_SOCKET, WATCHDOG_USEC and WATCHDOG_PID of the calling
  // process. Opens the socket when NOTIFY_SOCKET names one. Never throws
  // for a bad value: the socket stays closed, or the watchdog unwanted, and
  // Problem() says why.
  NotifySocket();

  // The manager listens: NOTIFY_SOCKET named a socket and it was opened.
  bool IsOpen() const noexcept { return file_.IsOpen(); }
  // The manager wants WATCHDOG=1 from this process: WATCHDOG_USEC is set
  // and WATCHDOG_PID is unset or names this process.
  bool WatchdogWanted() const noexcept { return watchdog_wanted_; }
  // The interval that WATCHDOG_USEC asks for, in microseconds, when
  // WatchdogWanted(); 0 otherwise.
  unsigned long long WatchdogUsec() const noexcept { return watchdog_wanted_ ? watchdog_usec_ : 0; }
  // The first bad value or failed call met in construction, as a message
  // for the event log; empty when there was none.
  const std::string& Problem() const noexcept { return problem_; }

  // Sends message as one datagram to the manager. Returns 0, or the errno
  // of the failure (ENOTCONN when the socket is not open). Any thread.
  int Send(std::string_view message) const noexcept;

  // The message for a failed Send with error err, naming the socket.
  std::string SendErrorMessage(int err) const;

 private:
  File file_;
  NotifyAddress address_;
  std::string value_;  // NOTIFY_SOCKET as given, for messages
  bool watchdog_wanted_ = false;
  unsigned long long watchdog_usec_ = 0;
  std::string problem_;
};

}  // namespace velk::rtl
