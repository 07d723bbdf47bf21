// What the daemon application tells the service manager, and when: the one
// home of the manager's notification protocol, above a plain datagram
// socket (rtl/datagram_socket.h). What the manager asks for comes from
// NOTIFY_SOCKET, WATCHDOG_USEC and WATCHDOG_PID (notifier_settings.h). A
// message is one datagram of newline-separated VARIABLE=value assignments.
//
// It speaks only when the manager asked to hear (NOTIFY_SOCKET set and not
// empty); otherwise no socket is opened and every call below tests one flag
// and returns. The daemons call it as their status changes and as their
// cycles close (daemon.h says from where). Each daemon names its cycle
// (TCustomDaemon::CycleName, "cycle" unless its class says otherwise;
// "<Name>" below is the name with a capital):
//   - "READY=1" and "STATUS=Running", once, when every daemon's start has
//     ended (its OnStart let it run, refused, or threw) and at least one of
//     them is running. A refused or failed start does not hold the others
//     back; a run in which none runs is never ready, and ends. After a
//     handler's failure READY=1 goes alone, so that the status keeps it. A
//     READY=1 that the socket refused (a full queue) goes again at the head
//     of each later datagram, and after each cycle when no watchdog is
//     wanted, until one send succeeds.
//   - "WATCHDOG=1" and "STATUS=Last <name> <text>" in one datagram, one
//     send, when every daemon that runs its OnExecute has closed a cycle
//     since the last ping, <text> being what the cycle that completed the
//     round handed to CloseCycle, <name> what its daemon calls a cycle. A
//     daemon that stalls therefore stops the pings, and the manager's
//     watchdog sees it within its interval. One whose OnExecute has ended
//     (returned, or threw) is no longer waited for: the others' pings go
//     on. Only when the manager asked for the watchdog and this process is
//     the one it watches. WATCHDOG_USEC is checked against the run's
//     period, measured on the monotonic clock as the time from ready to the
//     first ping, so that no step of the wall clock counts: when the
//     interval is at or below it, the watchdog fires between beats however
//     well the daemons run, so an Error entry says so, once; the pings go
//     on.
//   - "STATUS=Event log failed: <message>" when an entry of a cycle could
//     not be written: the cycle is not closed, and this says why.
//   - "STATUS=Start failed: <message>", "STATUS=<Name> failed: <message>"
//     or "STATUS=Shutdown failed: <message>" when OnStart, OnExecute or
//     OnShutDown fails. The pings of the daemons still running go on as a
//     bare "WATCHDOG=1", so that the status keeps the failure; with one
//     daemon none follows, and the manager sees the cycles stop.
//   - "STOPPING=1", once, when the shutdown path begins; no WATCHDOG=1
//     follows it.
// Problems of the protocol itself (a bad variable, a socket that cannot be
// opened, a refused send) never reach the caller: the first one is written
// to the event log at Error level, later ones are dropped. Safe to call from
// any thread; the cycle path allocates nothing. With a single daemon, the
// cycle path of a run that is ready and watched takes no lock: the calls
// that end the pings wait for a ping in flight instead.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "velk/daemons/event_log.h"
#include "velk/daemons/notifier_settings.h"
#include "velk/rtl/datagram_socket.h"

namespace velk::daemons {

// The handler of a daemon that failed, as the controller that ran it knows.
enum class DaemonHandler { kStart, kExecute, kShutDown };

// The clock that times the run's period: milliseconds from any fixed start.
class NotifierClock {
 public:
  virtual std::int64_t NowMs() const noexcept = 0;

 protected:
  ~NotifierClock() = default;
};

// rtl::MonotonicMs: no step of the wall clock moves it.
const NotifierClock& MonotonicNotifierClock() noexcept;

class ServiceNotifier {
 public:
  // Acts on the settings of the calling process's environment; see below.
  // daemons: how many daemons the run starts. event_log outlives this.
  ServiceNotifier(TEventLog& event_log, std::size_t daemons);
  // Opens the socket that settings name, if any, and times the period on
  // clock, which outlives this. Never throws for a problem of the settings
  // or a failed call: the socket stays closed, or the watchdog unwanted,
  // and the event log says why (see above).
  ServiceNotifier(TEventLog& event_log, std::size_t daemons, const NotifierSettings& settings,
                  const NotifierClock& clock = MonotonicNotifierClock());
  ServiceNotifier(const ServiceNotifier&) = delete;
  ServiceNotifier& operator=(const ServiceNotifier&) = delete;

  // The manager listens: NOTIFY_SOCKET named a socket that could be opened.
  // When it does not, every call below does nothing, and a daemon need not
  // be given the notifier at all.
  bool Listening() const noexcept { return socket_.IsOpen(); }

  // A daemon's place among those whose cycles a ping waits for.
  static constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);
  // The bytes of a cycle's name that the statuses keep.
  static constexpr std::size_t kCycleNameRoom = 32;

  // A daemon became running, cycle_name what it calls a cycle (lower case,
  // as it reads inside a sentence; cut to kCycleNameRoom, "cycle" when
  // empty): returns its slot, for the calls below.
  std::size_t DaemonRunning(std::string_view cycle_name) noexcept;
  // A daemon's start ended without it running.
  void DaemonNotStarted() noexcept;
  // The daemon in slot closed a cycle, with text for the status; on its worker.
  void CycleCompleted(std::size_t slot, std::string_view text) noexcept;
  // The OnExecute of the daemon in slot has ended: no ping waits for it.
  void DaemonEnded(std::size_t slot) noexcept;
  void EventLogFailed(std::string_view message) noexcept;
  // handler of a daemon whose cycles are called cycle_name ended by an
  // exception with message.
  void HandlerThrew(DaemonHandler handler, std::string_view cycle_name, std::string_view message) noexcept;
  void Stopping() noexcept;

 private:
  // What a slot's daemon calls a cycle, and the round in which it last
  // closed one (0: never; kEnded once its OnExecute has ended).
  struct Slot {
    std::array<char, kCycleNameRoom> cycle_name{};
    std::size_t cycle_name_size = 0;
    std::uint64_t closed_in = 0;
  };

  void Open(const NotifierSettings& settings);  // construction only
  // One datagram of the parts, READY=1 first while it is pending; mutex_ held.
  void Send(std::initializer_list<std::string_view> parts) noexcept;
  // The ping with text, from ping_, when no READY=1 is pending; mutex_ held,
  // or the lock-free path's.
  void SendPing(std::string_view text) noexcept;
  // Makes ping_'s head the one of slot's daemon; mutex_ held.
  void UsePingHeadOf(std::size_t slot) noexcept;
  // CycleCompleted past the lock-free path: takes mutex_, and reports an
  // interval too short. Kept out of line, so that the lock-free path stays
  // a few instructions.
  [[gnu::noinline]] void CycleCompletedLocked(std::size_t slot, std::string_view text) noexcept;
  // The slot's cycle on the locked path; mutex_ held. True when the lock-free
  // path may take the next ones.
  bool CloseCycleLocked(std::size_t slot, std::string_view text, bool& interval_too_short) noexcept;
  // READY=1 once every start has ended with one daemon running; mutex_ held.
  void ReadyWhenSettled() noexcept;
  // READY=1 with "STATUS=Running", or alone after a failure; mutex_ held.
  void SendReady() noexcept;
  // Ends the lock-free path and waits for a ping in flight; mutex_ held.
  void CloseFastPath() noexcept;
  void ReportOnce(int err, std::string_view problem) noexcept;
  void ReportError(const std::string& message) noexcept;

  TEventLog& event_log_;
  const NotifierClock& clock_;
  rtl::DatagramSocket socket_;
  std::string socket_name_;  // NOTIFY_SOCKET as given, for messages
  // The interval WATCHDOG_USEC asks for when the manager watches this
  // process; 0 when it does not.
  unsigned long long watchdog_usec_ = 0;
  const std::size_t daemons_;
  std::atomic<bool> reported_{false};
  std::atomic<bool> ready_pending_{false};  // written under mutex_
  // The lock-free cycle path: open_ while a single daemon runs, the run is
  // ready and watched, and nothing has ended the pings; in_ping_ while that
  // path sends. Each side writes its flag, then reads the other's, so that
  // either the ping sees the path closed or the closer sees the ping.
  std::atomic<bool> open_{false};
  std::atomic<bool> in_ping_{false};
  std::mutex mutex_;         // orders the sends, guards what follows
  std::size_t settled_ = 0;  // starts that have ended, running or not
  std::size_t running_ = 0;  // slots handed out
  std::size_t live_ = 0;     // daemons whose OnExecute has not ended
  std::size_t pending_ = 0;  // live daemons that have not closed a cycle of this round
  std::uint64_t round_ = 1;  // the ping that the cycles are closing
  std::vector<Slot> slots_;
  bool ready_ = false;   // READY=1 is due or delivered
  bool failed_ = false;  // a handler failed: pings without a status
  bool stopping_ = false;
  std::int64_t ready_ms_ = 0;  // when the run became ready, on clock_
  bool interval_checked_ = false;
  // A ping's datagram: its head, "WATCHDOG=1", "STATUS=Last ", the name of
  // ping_slot_'s cycles and a blank, in its first ping_head_ bytes, written
  // only when another slot's daemon completes a round; each ping writes
  // only its text after it.
  std::array<char, 512> ping_;  // NOLINT(cppcoreguidelines-pro-type-member-init): written before read
  std::size_t ping_head_ = 0;
  std::size_t ping_slot_ = kNoSlot;
};

}  // namespace velk::daemons
