// Daemons: data modules whose events the framework raises as it installs,
// runs and shuts them down.
//
// TCustomDaemon holds the events and the status; TDaemon publishes the
// events, so that a program's daemon class binds them to its own published
// methods through its stored description.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "framework/components/component.h"
#include "framework/components/published.h"
#include "framework/daemons/daemon_def.h"
#include "framework/daemons/event_log.h"

namespace velk::daemons {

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

  // Writes text into the application's event log at information level.
  // Throws EEventLogError when the log file cannot be opened. No allocation
  // for ordinary texts: the heartbeat calls this every second.
  void LogMessage(std::string_view text);

  // ---- For the framework ----

  // Connects the instance to its definition and the application's event log.
  void Attach(const TDaemonDef& definition, TEventLog& event_log) noexcept;
  const TDaemonDef* Definition() const noexcept { return definition_; }
  TEventLog& EventLog() const noexcept { return *event_log_; }

  // Sets the status, then reports it in the event log as
  // "Daemon <display name> current status: <name>".
  void SetStatus(TCurrentStatus status);

  const TDaemonOKEvent& OnStart() const noexcept { return on_start_; }
  const TDaemonOKEvent& OnStop() const noexcept { return on_stop_; }
  const TDaemonOKEvent& OnPause() const noexcept { return on_pause_; }
  const TDaemonOKEvent& OnContinue() const noexcept { return on_continue_; }
  const TDaemonEvent& OnShutDown() const noexcept { return on_shut_down_; }
  const TDaemonEvent& OnExecute() const noexcept { return on_execute_; }

 protected:
  TDaemonOKEvent on_start_;
  TDaemonOKEvent on_stop_;
  TDaemonOKEvent on_pause_;
  TDaemonOKEvent on_continue_;
  TDaemonEvent on_shut_down_;
  TDaemonEvent on_execute_;
  TCustomControlCodeEvent on_control_code_;
  TDaemonEvent before_install_;
  TDaemonEvent after_install_;
  TDaemonEvent before_uninstall_;
  TDaemonEvent after_uninstall_;

 private:
  std::atomic<TCurrentStatus> status_{TCurrentStatus::csStopped};
  const TDaemonDef* definition_ = nullptr;
  TEventLog* event_log_ = nullptr;
};

class TDaemon : public TCustomDaemon {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const noexcept override { return StaticClass(); }
};

}  // namespace velk::daemons
