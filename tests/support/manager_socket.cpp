/*
 * Binds a datagram socket under a name that a sender can be given, then reads or floods its queue.
 * Receive is the base of the reading side: ReceiveUntil and Drain repeat it until it yields
 * nothing, or until the wanted message comes. Fill sends to the same stored address from a
 * temporary socket.
 */
#include "tests/support/manager_socket.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <filesystem>

namespace velk::testing {

ManagerSocket::ManagerSocket(const TempDir& dir, bool abstract) {
  name_ = abstract ? "@velkd-test-" + std::filesystem::path(dir.Path()).filename().string() : dir / "notify";
  fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::copy(name_.begin(), name_.end(), address.sun_path);
  // The '@' is the printable form of an abstract name; in the address itself a zero byte takes its
  // place.
  if (abstract) address.sun_path[0] = '\0';
  // An abstract name is exactly as long as the size says, so "@velkd-test-ab" counts 14 bytes. A
  // path counts one more for its terminating zero, which the zeroed address supplies.
  size_ = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name_.size() + (abstract ? 0 : 1));
  address_ = address;
  bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&address_), size_) == 0;
}

ManagerSocket::~ManagerSocket() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> ManagerSocket::Receive(std::chrono::milliseconds timeout) const {
  pollfd ready{fd_, POLLIN, 0};
  if (::poll(&ready, 1, static_cast<int>(timeout.count())) != 1) return std::nullopt;
  std::array<char, 4096> buffer{};
  const ssize_t size = ::recv(fd_, buffer.data(), buffer.size(), 0);
  if (size < 0) return std::nullopt;
  return std::string(buffer.data(), static_cast<std::size_t>(size));
}

std::vector<std::string> ManagerSocket::ReceiveUntil(const std::string& last, std::chrono::milliseconds timeout) const {
  std::vector<std::string> messages;
  while (messages.empty() || messages.back() != last) {
    std::optional<std::string> message = Receive(timeout);
    if (!message) break;
    messages.push_back(*message);
  }
  return messages;
}

bool ManagerSocket::Fill() const {
  const int sender = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // One is subtracted so that the array's closing zero is not sent.
  while (::sendto(sender, kFiller, sizeof kFiller - 1, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&address_),
                  size_) >= 0) {
  }
  // Read before close, which may overwrite errno.
  const bool full = errno == EAGAIN;
  ::close(sender);
  return full;
}

std::vector<std::string> ManagerSocket::Drain() const {
  std::vector<std::string> messages;
  while (std::optional<std::string> message = Receive(std::chrono::milliseconds(0))) messages.push_back(*message);
  return messages;
}

}  // namespace velk::testing
