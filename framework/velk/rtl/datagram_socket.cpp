#include "velk/rtl/datagram_socket.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

namespace velk::rtl {

namespace {

// lead is the byte count before the name (the abstract namespace's NUL),
// tail the count after it (a path's terminating NUL).
std::optional<UnixAddress> MakeAddress(std::string_view name, std::size_t lead, std::size_t tail) noexcept {
  UnixAddress result;
  result.address.sun_family = AF_UNIX;
  if (name.empty() || lead + name.size() + tail > sizeof(result.address.sun_path) ||
      name.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  std::copy(name.begin(), name.end(), result.address.sun_path + lead);  // the rest stays NUL
  result.size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + lead + name.size() + tail);
  return result;
}

}  // namespace

std::optional<UnixAddress> PathAddress(std::string_view path) noexcept { return MakeAddress(path, 0, 1); }

std::optional<UnixAddress> AbstractAddress(std::string_view name) noexcept { return MakeAddress(name, 1, 0); }

Status DatagramSocket::Open(const UnixAddress& destination) noexcept {
  File file(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!file.IsOpen()) return Status::FromErrno();
  file_ = std::move(file);
  destination_ = destination;
  return {};
}

Status DatagramSocket::Send(std::string_view message) const noexcept {
  if (!file_.IsOpen()) return Status::Failure(ENOTCONN);
  const auto* address = reinterpret_cast<const sockaddr*>(&destination_.address);
  // The system call itself, through syscall(): the C library's sendto() is
  // a cancellation point, and switching cancellation on and off around the
  // call costs more than the rest of a ping. The framework cancels no
  // thread.
  long sent;
  do {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): syscall() takes the call's arguments so
    sent = ::syscall(SYS_sendto, file_.Descriptor(), message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                     address, destination_.size);
  } while (sent < 0 && errno == EINTR);
  return sent < 0 ? Status::FromErrno() : Status();
}

}  // namespace velk::rtl
