// The service manager's end of the notification socket, for tests that run
// velkd as a manager would: an AF_UNIX datagram socket bound at a path in the
// test's folder, or at an abstract name made from that folder's name.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace velk::testing {

class ManagerSocket {
 public:
  // Binds the socket; Bound() says whether that succeeded.
  ManagerSocket(const TempDir& dir, bool abstract);
  ManagerSocket(const ManagerSocket&) = delete;
  ManagerSocket& operator=(const ManagerSocket&) = delete;
  ~ManagerSocket();

  bool Bound() const noexcept { return bound_; }
  // The NOTIFY_SOCKET value that names this socket.
  const std::string& Name() const noexcept { return name_; }

  // The next datagram, or nullopt when none arrives within timeout.
  std::optional<std::string> Receive(std::chrono::milliseconds timeout) const;

  // Every datagram until one equals `last` (included), each within timeout
  // of the one before.
  std::vector<std::string> ReceiveUntil(const std::string& last, std::chrono::milliseconds timeout) const;

  // Fills the socket's queue with datagrams kFiller from a socket of the
  // test's own, as a manager that is slow to read leaves it: a sender that
  // does not wait is refused. True when the queue is full.
  bool Fill() const;
  static constexpr char kFiller[] = "filler";

  // Whatever is still queued, once the sender has exited.
  std::vector<std::string> Drain() const;

 private:
  std::string name_;
  sockaddr_un address_{};
  socklen_t size_ = 0;
  int fd_ = -1;
  bool bound_ = false;
};

}  // namespace velk::testing
