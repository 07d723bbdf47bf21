/*
 * Turns the service manager's environment variables into notifier settings: the socket's address
 * and, when this process is the one to be watched, the watchdog interval. The checks run in order,
 * socket, interval, process id, and the first bad value ends them with a problem text, leaving
 * what was settled before it in place.
 */
#include "velk/daemons/notifier_settings.h"

#include <unistd.h>

#include <cstddef>
#include <cstdlib>

namespace velk::daemons {

namespace {

// An unset variable and an empty one give the same empty view; the view points into the
// environment, so a later change there can invalidate it.
std::string_view Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string_view(value) : std::string_view();
}

std::string Invalid(std::string_view name, std::string_view value) {
  std::string problem = "Invalid ";
  problem.append(name).append(" \"").append(value).push_back('"');
  return problem;
}

}  // namespace

std::optional<rtl::UnixAddress> ManagerAddress(std::string_view value) noexcept {
  // A lone "@" or "/" names no socket.
  if (value.size() < 2) return std::nullopt;
  if (value.starts_with('@')) return rtl::AbstractAddress(value.substr(1));
  if (value.starts_with('/')) return rtl::PathAddress(value);
  return std::nullopt;
}

std::optional<unsigned long long> ParsePositive(std::string_view value) noexcept {
  // Nineteen nines are below 2^64 (about 1.8e19), so the loop needs no overflow check; leading
  // zeros count as digits, and "007" gives 7.
  constexpr std::size_t kMaxDigits = 19;  // stays below 2^64
  if (value.empty() || value.size() > kMaxDigits) return std::nullopt;
  unsigned long long number = 0;
  for (char digit : value) {
    if (digit < '0' || digit > '9') return std::nullopt;
    number = number * 10 + static_cast<unsigned>(digit - '0');
  }
  if (number == 0) return std::nullopt;
  return number;
}

NotifierSettings ParseNotifierSettings(std::string_view notify_socket, std::string_view watchdog_usec,
                                       std::string_view watchdog_pid, unsigned long long own_pid) {
  NotifierSettings settings;
  settings.socket_name = notify_socket;
  if (notify_socket.empty()) return settings;
  settings.address = ManagerAddress(notify_socket);
  if (!settings.address) {
    settings.problem = Invalid("NOTIFY_SOCKET", notify_socket);
    return settings;
  }
  if (watchdog_usec.empty()) return settings;
  const std::optional<unsigned long long> interval = ParsePositive(watchdog_usec);
  if (!interval) {
    settings.problem = Invalid("WATCHDOG_USEC", watchdog_usec);
    return settings;
  }
  // Without a process id the interval holds for whichever process reads it.
  if (watchdog_pid.empty()) {
    settings.watchdog_usec = *interval;
    return settings;
  }
  const std::optional<unsigned long long> pid = ParsePositive(watchdog_pid);
  if (!pid) {
    settings.problem = Invalid("WATCHDOG_PID", watchdog_pid);
  } else if (*pid == own_pid) {
    // Another process (a parent that forked us) may be the one the manager watches.
    settings.watchdog_usec = *interval;
  }
  return settings;
}

// The process id is taken at the call, so a child forked afterwards would hold its parent's
// answer.
NotifierSettings EnvironmentNotifierSettings() {
  return ParseNotifierSettings(Variable("NOTIFY_SOCKET"), Variable("WATCHDOG_USEC"), Variable("WATCHDOG_PID"),
                               static_cast<unsigned long long>(::getpid()));
}

}  // namespace velk::daemons
