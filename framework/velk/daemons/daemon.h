// Daemons: data modules whose events the framework raises as it installs,
// runs and shuts them down.
//
// TCustomDaemon holds the events and the status; TDaemon publishes the
// events, so that a program's daemon class binds them to its own published
// methods through its stored description.
//
// The service manager hears of a daemon through its status (see
// service_notifier.h): running is "ready", stop pending is "stopping". Its
// watchdog hears of each cycle of OnExecute that the daemon closes with
// CloseCycle, at the end of the cycle's work, and of none otherwise: an
// entry closes nothing. A cycle that fails earlier ends OnExecute by an
// exception and never gets there. A cycle one of whose entries on the
// worker could not be written is not closed by CloseCycle: the manager is
// told why instead. A cycle that the shutdown overtook is not reported: by
// then the manager has been told that the service is stopping.
#pragma once

#include "velk/rtl/config.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string_view>

#include "velk/components/component.h"
#include "velk/daemons/daemon_def.h"
#include "velk/daemons/event_log.h"

namespace velk::daemons {

class DaemonRun;

enum class TCurrentStatus {
  csStopped,
  csStartPending,
  csStopPending,
  csRunning,
  csContinuePending,
  csPausePending,
  csPaused,
};

// "Stopped", "Start Pending", ...: the names used in status reports.
std::string_view StatusName(TCurrentStatus status) noexcept;

using TDaemonEvent = Event<TCustomDaemon&>;
using TDaemonOKEvent = Event<TCustomDaemon&, bool&>;
using TCustomControlCodeEvent = Event<TCustomDaemon&, std::uint32_t, bool&>;

class TCustomDaemon : public components::TDataModule {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const noexcept override { return StaticClass(); }

  // The current status; a change made on any thread is seen by the next read.
  TCurrentStatus Status() const noexcept { return status_.load(std::memory_order_acquire); }

  // Writes text into the application's event log at information level;
  // false when the entry could not be written (it is lost). Throws
  // EEventLogError when the log file cannot be opened, and when no event
  // log is attached: outside a run, until AttachEventLog. An entry on the
  // worker that could not be written keeps its cycle from closing. No
  // allocation for ordinary texts: the heartbeat calls this every second. In
  // a run of several daemons the entry begins with the daemon's display name
  // and ": ", so that it says which daemon wrote it; with one daemon it is
  // text alone.
  bool LogMessage(std::string_view text);
  // The same at Error level: a lost one keeps its cycle from closing too.
  bool LogError(std::string_view text);

  // Waits for time, on the calling thread, and answers true; answers false
  // as soon as the shutdown has begun, at once when it began before the
  // call, so that a loop `while (WaitFor(interval)) { ... }` ends when the
  // shutdown begins instead of at the end of its interval. Every daemon that
  // runs is csStopPending by then. Any handler may wait so, OnStart too: the
  // shutdown waits for it. Outside a run (a daemon that a test created) no
  // shutdown can begin, and the answer is false at once. On the monotonic
  // clock; no allocation, no busy loop; a time of zero or less waits
  // nothing.
  bool WaitFor(std::chrono::milliseconds time) noexcept;

  // Closes a cycle of OnExecute whose work is done: the daemon lives. Called
  // on the worker while running, as the cycle's last step; anywhere else it
  // does nothing. When the service manager watches, a ping goes once every
  // running daemon has closed a cycle since the last one, its status
  // "Last <CycleName()> <status_text>". No allocation, no system call beyond
  // that one datagram.
  void CloseCycle(std::string_view status_text) noexcept;

  // For a test that runs the daemon's handlers outside a run: from now on
  // its entries (LogMessage, LogError) go to event_log, their texts as they
  // are; event_log outlives that use. A run attaches the application's log
  // itself, over this one. Without either, an entry throws EEventLogError
  // "No event log is attached to the daemon: ...", and writes nothing.
  void AttachEventLog(TEventLog& event_log) noexcept { event_log_ = &event_log; }

  // What this daemon calls a cycle of its OnExecute, lower case, as it reads
  // inside a sentence: the service manager's status says "Last <name>
  // <status_text>" after a ping, and "<Name> failed: <message>" when
  // OnExecute fails. "cycle" unless the class names its own; the first 32
  // bytes count. Read when the daemon becomes running and when one of its
  // handlers fails, on the thread that ran it.
  virtual std::string_view CycleName() const noexcept { return "cycle"; }

  // ---- For the framework ----

  // Connects the instance to its definition and the application's event
  // log, which outlive it. named_entries: the run has several daemons, and
  // the entries that this one writes begin with its display name.
  void Attach(const TDaemonDef& definition, TEventLog& event_log, bool named_entries = false) noexcept;
  // In a run, its part of the run (daemon_run.h), which its controller owns;
  // nullptr when the controller is gone, and outside a run.
  void SetRun(DaemonRun* run) noexcept { run_ = run; }
  // The definition given to Attach.
  const TDaemonDef& Definition() const noexcept { return *definition_; }

  // Sets the status, then reports it in the event log as a status change
  // "Daemon <display name> current status: <name>"; the controller tells
  // the service manager. Running is set on the worker, which then raises
  // OnExecute.
  void SetStatus(TCurrentStatus status);

  // A handler ended by an exception with message: written to the event log
  // at Error level, named as LogMessage's entries are. The controller,
  // which knows which handler it was, tells the service manager. Never
  // throws.
  void ReportHandlerException(const char* message) noexcept;
  // An Error entry of the framework's about this daemon, text as it is (it
  // names the daemon itself); true when written. Never throws.
  bool ReportError(std::string_view text) noexcept;

  // The events that a run raises, each once, in this order:
  //  - OnStart, on the worker, with ok true. A start that fails, by setting
  //    ok false (an Error entry "Daemon <display name> refused to start")
  //    or by an exception (an Error entry with its message), leaves a
  //    daemon that never ran: its status becomes csStopped, reported, and
  //    it gets neither OnExecute nor OnShutDown. The one exception is a run
  //    of a single daemon whose OnStart threw: its status stays
  //    csStartPending, and the process waits for the shutdown request,
  //    whose path (csStopPending, OnShutDown, csStopped) runs for it as for
  //    a daemon that ran. When no daemon runs, because every start failed
  //    or none is enabled, the run ends at once with exit status 1 and an
  //    Error entry "No daemon is running: ...";
  //  - OnExecute, on the worker once the status is running: the daemon's
  //    loop, which returns when Status() is no longer csRunning;
  //  - OnShutDown, on the framework's shutdown thread after the shutdown
  //    request, daemon by daemon, while the worker may still be in OnExecute;
  //    every daemon that runs became csStopPending as the shutdown began.
  //    A daemon with a handler that has not returned kShutdownBoundMs
  //    after the first request, the time stopped left out (application.h),
  //    is named in an Error entry, and the process ends at once with exit
  //    status 1.
  const TDaemonOKEvent& OnStart() const noexcept { return on_start_; }
  const TDaemonEvent& OnExecute() const noexcept { return on_execute_; }
  const TDaemonEvent& OnShutDown() const noexcept { return on_shut_down_; }
  // Never raised on Linux: a daemon here is stopped, never paused or
  // continued, and a stop is a shutdown (OnShutDown). A description may bind
  // them, so that one written for a platform that raises them still loads.
  const TDaemonOKEvent& OnStop() const noexcept { return on_stop_; }
  const TDaemonOKEvent& OnPause() const noexcept { return on_pause_; }
  const TDaemonOKEvent& OnContinue() const noexcept { return on_continue_; }

 protected:
  TDaemonOKEvent on_start_;
  TDaemonEvent on_execute_;
  TDaemonEvent on_shut_down_;
  // Bound by a description, never raised on Linux (see OnStop above). -i
  // and -u create each daemon and free it again, running none of the
  // program's handlers, so the install events never fire either; no control
  // codes are delivered.
  TDaemonOKEvent on_stop_;
  TDaemonOKEvent on_pause_;
  TDaemonOKEvent on_continue_;
  TCustomControlCodeEvent on_control_code_;
  TDaemonEvent before_install_;
  TDaemonEvent after_install_;
  TDaemonEvent before_uninstall_;
  TDaemonEvent after_uninstall_;

 private:
  // Writes text at level, named when the run has several daemons.
  bool WriteEntry(EventLevel level, std::string_view text);
  // WriteEntry when named: out of line, as its buffer and its string would
  // make every entry of a single daemon set up a frame for them.
  [[gnu::noinline]] bool WriteNamedEntry(EventLevel level, std::string_view text);
  // LogMessage and LogError: WriteEntry, and a lost entry told to the run.
  bool WriteOwnEntry(EventLevel level, std::string_view text);
  // One of the daemon's own entries was lost: told to the run. Out of line,
  // so that an entry written pays one test.
  [[gnu::cold, gnu::noinline]] void EntryLost() noexcept;
  // The log of a daemon that nothing attached: every entry throws, saying so.
  static TEventLog& UnattachedLog();

  std::atomic<TCurrentStatus> status_{TCurrentStatus::csStopped};
  const TDaemonDef* definition_ = nullptr;
  TEventLog* event_log_ = &UnattachedLog();
  DaemonRun* run_ = nullptr;
  bool named_entries_ = false;
};

class TDaemon : public TCustomDaemon {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const noexcept override { return StaticClass(); }
};

}  // namespace velk::daemons
