/*
 * Turns the service manager's environment variables into an open datagram socket and a target
 * address, then sends messages there. The constructor does the parsing and stops at the first
 * problem, keeping what it set before: a bad watchdog value still leaves the socket open for Send.
 * Send reports a failure as an errno value, which SendErrorMessage turns into text.
 */
#include "framework/rtl/notify_socket.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

namespace velk::rtl {

namespace {

// An unset variable and an empty one look the same to the caller. The view points into the
// environment, so it holds only while that variable is left unchanged.
std::string_view Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string_view(value) : std::string_view();
}

}  // namespace

std::optional<NotifyAddress> ParseNotifyAddress(std::string_view value) noexcept {
  NotifyAddress result;
  result.address.sun_family = AF_UNIX;
  const bool abstract = value.starts_with('@');
  // A path needs its terminating NUL inside sun_path; an abstract name's
  // leading NUL takes the place of the "@".
  const std::size_t room = sizeof(result.address.sun_path) - (abstract ? 0 : 1);
  // With Linux's 108-byte sun_path, a path may have 107 bytes and an abstract name 108, counting
  // its "@".
  if ((!abstract && !value.starts_with('/')) || value.size() < 2 || value.size() > room ||
      value.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  std::copy(value.begin(), value.end(), result.address.sun_path);
  if (abstract) result.address.sun_path[0] = '\0';
  // This size alone marks the end of an abstract name, so no NUL is counted for one: "@ab" adds 3
  // to the offset, "/ab" adds 4.
  result.size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + value.size() + (abstract ? 0 : 1));
  return result;
}

std::optional<unsigned long long> ParsePositive(std::string_view value) noexcept {
  constexpr std::size_t kMaxDigits = 19;  // stays below 2^64
  // Twenty digits are refused even where the number would fit, leading zeros included, so the loop
  // needs no overflow check.
  if (value.empty() || value.size() > kMaxDigits) return std::nullopt;
  unsigned long long number = 0;
  for (char digit : value) {
    if (digit < '0' || digit > '9') return std::nullopt;
    number = number * 10 + static_cast<unsigned>(digit - '0');
  }
  if (number == 0) return std::nullopt;
  return number;
}

NotifySocket::NotifySocket() : value_(Variable("NOTIFY_SOCKET")) {
  if (value_.empty()) return;
  const std::optional<NotifyAddress> address = ParseNotifyAddress(value_);
  if (!address) {
    problem_ = "Invalid NOTIFY_SOCKET \"" + value_ + "\"";
    return;
  }
  address_ = *address;
  File file(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!file.IsOpen()) {
    problem_ = "Unable to open a socket for the service manager: " + SysErrorMessage(errno);
    return;
  }
  file_ = std::move(file);

  const std::string_view usec = Variable("WATCHDOG_USEC");
  const std::string_view pid = Variable("WATCHDOG_PID");
  if (usec.empty()) return;
  const std::optional<unsigned long long> interval = ParsePositive(usec);
  if (!interval) {
    problem_ = "Invalid WATCHDOG_USEC \"" + std::string(usec) + "\"";
    return;
  }
  // Stored before the process id is checked; WatchdogUsec() still gives 0 until watchdog_wanted_
  // is set.
  watchdog_usec_ = *interval;
  if (pid.empty()) {
    watchdog_wanted_ = true;
    return;
  }
  const std::optional<unsigned long long> watchdog_pid = ParsePositive(pid);
  if (!watchdog_pid) {
    problem_ = "Invalid WATCHDOG_PID \"" + std::string(pid) + "\"";
    return;
  }
  // Another process (a parent that forked us) is the one the manager watches.
  watchdog_wanted_ = *watchdog_pid == static_cast<unsigned long long>(::getpid());
}

int NotifySocket::Send(std::string_view message) const noexcept {
  if (!file_.IsOpen()) return ENOTCONN;
  const auto* address = reinterpret_cast<const sockaddr*>(&address_.address);
  ssize_t sent;
  do {
    sent = ::sendto(file_.Descriptor(), message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT, address,
                    address_.size);
  } while (sent < 0 && errno == EINTR);
  return sent < 0 ? errno : 0;
}

std::string NotifySocket::SendErrorMessage(int err) const {
  return "Unable to notify the service manager at \"" + value_ + "\": " + SysErrorMessage(err);
}

}  // namespace velk::rtl
