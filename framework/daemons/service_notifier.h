// What the daemon application tells the service manager, and when: the one
// home of the manager's notification protocol, above a plain datagram
// socket (rtl/datagram_socket.h). A manager
// that wants to hear from its process names an AF_UNIX datagram socket in
// NOTIFY_SOCKET, either an absolute path ("/run/systemd/notify") or an
// abstract name written "@name". A message is one datagram of
// newline-separated VARIABLE=value assignments. WATCHDOG_USEC asks for
// "WATCHDOG=1" at least that often, in microseconds; WATCHDOG_PID, when set,
// names the one process meant to send it.
//
// It speaks only when the manager asked to hear (NOTIFY_SOCKET set and not
// empty); otherwise no socket is opened and every call below tests one flag
// and returns. The daemons call it as their status changes and as their
// cycles end (daemon.h says from where):
//   - "READY=1" and "STATUS=Running", once, when the last of the run's
//     daemons has become running, that is its OnStart handler completed and
//     let it run. A daemon whose start failed never makes the run ready, so
//     the manager's start timeout ends it. A READY=1 that the socket refused
//     (a full queue) goes again at the head of each later datagram, and
//     after each cycle when no watchdog is wanted, until one send succeeds.
//   - "WATCHDOG=1" and "STATUS=Last heartbeat <text>" in one datagram, one
//     send, after each completed cycle of a daemon's OnExecute, <text> being
//     what the cycle handed to LogMessage. Only when the manager asked for
//     the watchdog and this process is the one it watches. WATCHDOG_USEC is
//     checked against the daemon's period, measured as the time from ready
//     to the end of the first cycle: when the interval is at or below it, the
//     watchdog fires between beats however well the daemon runs, so an Error
//     entry says so, once; the pings go on.
//   - "STATUS=Event log failed: <message>" when a cycle's event-log entry
//     could not be written: the cycle sends no ping, and this says why.
//   - "STATUS=Heartbeat failed: <message>" (or "Shutdown failed: ...") when
//     a handler fails; no WATCHDOG=1 follows, for any daemon, so the manager
//     sees the heartbeat stop.
//   - "STOPPING=1", once, when the shutdown path begins; no WATCHDOG=1
//     follows it.
// Problems of the protocol itself (a bad variable, a socket that cannot be
// opened, a refused send) never reach the caller: the first one is written
// to the event log at Error level, later ones are dropped. Safe to call from
// any thread; the cycle path allocates nothing.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "framework/daemons/event_log.h"
#include "framework/rtl/datagram_socket.h"

namespace velk::daemons {

// The address that a NOTIFY_SOCKET value names: an absolute path, or "@"
// followed by an abstract name. nullopt for anything else (a relative path,
// a lone "/" or "@", an embedded NUL, a name longer than the kernel takes).
std::optional<rtl::UnixAddress> ManagerAddress(std::string_view value) noexcept;

// A WATCHDOG_USEC or WATCHDOG_PID value: a decimal number above 0 with
// nothing around it; nullopt otherwise.
std::optional<unsigned long long> ParsePositive(std::string_view value) noexcept;

class ServiceNotifier {
 public:
  // Reads NOTIFY_SOCKET, WATCHDOG_USEC and WATCHDOG_PID of the calling
  // process and opens the socket when NOTIFY_SOCKET names one. Never throws
  // for a bad value or a failed call: the socket stays closed, or the
  // watchdog unwanted, and the event log says why (see above).
  // daemons: how many daemons the run starts. event_log outlives this.
  ServiceNotifier(TEventLog& event_log, std::size_t daemons);
  ServiceNotifier(const ServiceNotifier&) = delete;
  ServiceNotifier& operator=(const ServiceNotifier&) = delete;

  // The manager listens: NOTIFY_SOCKET named a socket that could be opened.
  // When it does not, every call below does nothing, and a daemon need not
  // be given the notifier at all.
  bool Listening() const noexcept { return socket_.IsOpen(); }

  void DaemonRunning() noexcept;
  void CycleCompleted(std::string_view text) noexcept;
  void EventLogFailed(std::string_view message) noexcept;
  void HandlerThrew(bool shutting_down, std::string_view message) noexcept;
  void Stopping() noexcept;

 private:
  // One datagram of the parts, READY=1 first while it is pending; mutex_ held.
  void Send(std::initializer_list<std::string_view> parts) noexcept;
  // The ping with text, from ping_, when no READY=1 is pending; mutex_ held.
  void SendPing(std::string_view text) noexcept;
  void ReadVariables();  // construction only
  void ReportOnce(int err, std::string_view problem) noexcept;
  void ReportError(const std::string& message) noexcept;

  TEventLog& event_log_;
  rtl::DatagramSocket socket_;
  std::string socket_name_;  // NOTIFY_SOCKET as given, for messages
  // The interval WATCHDOG_USEC asks for when the manager watches this
  // process; 0 when it does not.
  unsigned long long watchdog_usec_ = 0;
  std::atomic<std::size_t> not_running_;
  std::atomic<bool> reported_{false};
  std::atomic<bool> ready_pending_{false};  // written under mutex_
  std::mutex mutex_;                        // orders the sends, guards what follows
  bool handler_threw_ = false;              // no pings after it
  bool stopping_ = false;
  std::int64_t running_ms_ = 0;  // when the run became ready
  bool interval_checked_ = false;
  // A ping's datagram: its fixed head is written once, at construction, and
  // each ping writes only its text after it.
  std::array<char, 512> ping_;  // NOLINT(cppcoreguidelines-pro-type-member-init): written before read
};

}  // namespace velk::daemons
