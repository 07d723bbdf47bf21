// What the service manager asks of this process, read apart from the
// notifier that acts on it (service_notifier.h): NOTIFY_SOCKET names the
// AF_UNIX datagram socket at which the manager listens, either an absolute
// path ("/run/systemd/notify") or an abstract name written "@name";
// WATCHDOG_USEC asks for "WATCHDOG=1" at least that often, in microseconds;
// WATCHDOG_PID, when set, names the one process meant to send it. The
// values are parsed from given texts, so that what they mean can be tried
// without a process whose environment holds them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "velk/rtl/datagram_socket.h"

namespace velk::daemons {

struct NotifierSettings {
  // NOTIFY_SOCKET as given, for messages; empty when the manager does not
  // listen.
  std::string socket_name;
  // The socket that it names; nullopt when it is empty or names none.
  std::optional<rtl::UnixAddress> address;
  // The interval that WATCHDOG_USEC asks for, when the manager listens and
  // watches this process; 0 otherwise.
  unsigned long long watchdog_usec = 0;
  // Why a value that was given goes unused ("Invalid WATCHDOG_USEC "3s""),
  // its text as it is; empty when none does. There is one at most, as the
  // first bad value leaves the ones after it unread.
  std::string problem;
};

// The address that a NOTIFY_SOCKET value names: an absolute path, or "@"
// followed by an abstract name. nullopt for anything else (a relative path,
// a lone "/" or "@", an embedded NUL, a name longer than the kernel takes).
std::optional<rtl::UnixAddress> ManagerAddress(std::string_view value) noexcept;

// A WATCHDOG_USEC or WATCHDOG_PID value: a decimal number above 0 with
// nothing around it; nullopt otherwise.
std::optional<unsigned long long> ParsePositive(std::string_view value) noexcept;

// The settings that the three values give, an unset variable given as
// empty; own_pid is the process that reads them, the one that WATCHDOG_PID
// must name for the watchdog to be its own. The watchdog's values count
// only beside a NOTIFY_SOCKET that names a socket.
NotifierSettings ParseNotifierSettings(std::string_view notify_socket, std::string_view watchdog_usec,
                                       std::string_view watchdog_pid, unsigned long long own_pid);

// The same from the calling process's environment and process id.
NotifierSettings EnvironmentNotifierSettings();

}  // namespace velk::daemons
