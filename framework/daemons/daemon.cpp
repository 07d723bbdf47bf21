#include "framework/daemons/daemon.h"

#include <string>

#include "framework/components/published.h"
#include "framework/daemons/service_notifier.h"
#include "framework/rtl/exception.h"
#include "framework/rtl/file.h"

namespace velk::daemons {

using namespace components;  // NOLINT(google-build-using-namespace): table builders

// Indexes the table by the enumerator's value, so the names must keep the order of TCurrentStatus:
// csRunning is 3 and gives "Running". Nothing checks the range.
std::string_view StatusName(TCurrentStatus status) noexcept {
  static constexpr std::string_view kNames[] = {
      "Stopped", "Start Pending", "Stop Pending", "Running", "Continue Pending", "Pause Pending", "Paused",
  };
  return kNames[static_cast<std::size_t>(status)];
}

const ClassInfo& TCustomDaemon::StaticClass() {
  static const ClassInfo kClass{"TCustomDaemon", &TDataModule::StaticClass(), {}, {}};
  return kClass;
}

const ClassInfo& TDaemon::StaticClass() {
  // The events are protected members of TCustomDaemon, so C++ lets TDaemon form these member
  // pointers only when they are named through TDaemon itself.
  static const PropertyInfo kProperties[] = {
      EventProperty<&TDaemon::on_start_>("OnStart"),
      EventProperty<&TDaemon::on_stop_>("OnStop"),
      EventProperty<&TDaemon::on_pause_>("OnPause"),
      EventProperty<&TDaemon::on_continue_>("OnContinue"),
      EventProperty<&TDaemon::on_shut_down_>("OnShutDown"),
      EventProperty<&TDaemon::on_execute_>("OnExecute"),
      EventProperty<&TDaemon::on_control_code_>("OnControlCode"),
      EventProperty<&TDaemon::before_install_>("BeforeInstall"),
      EventProperty<&TDaemon::after_install_>("AfterInstall"),
      EventProperty<&TDaemon::before_uninstall_>("BeforeUnInstall"),
      EventProperty<&TDaemon::after_uninstall_>("AfterUnInstall"),
  };
  static const ClassInfo kClass{"TDaemon", &TCustomDaemon::StaticClass(), kProperties, {}};
  return kClass;
}

void TCustomDaemon::Attach(const TDaemonDef& definition, TEventLog& event_log, ServiceNotifier* notifier) noexcept {
  definition_ = &definition;
  event_log_ = &event_log;
  notifier_ = notifier;
}

void TCustomDaemon::LogMessage(std::string_view text) {
  if (!event_log_->Info(text) && OnWorker()) entry_lost_ = true;
}

void TCustomDaemon::CloseCycle(std::string_view status_text) noexcept {
  // Without a manager that listens a cycle tells nobody, and what was lost
  // matters to nobody.
  if (notifier_ == nullptr || !OnWorker()) return;
  // The mark is taken and cleared before the status check, so it never outlasts its cycle, even
  // when a shutdown makes this call return early.
  const bool entry_lost = entry_lost_;
  entry_lost_ = false;
  if (Status() != TCurrentStatus::csRunning) return;
  if (entry_lost) {
    // The cycle sends no ping, so the manager's watchdog will end the run:
    // the status says why.
    notifier_->EventLogFailed(rtl::kWriteErrorMessage);
  } else {
    notifier_->CycleCompleted(slot_, status_text);
  }
}

void TCustomDaemon::SetStatus(TCurrentStatus status) {
  // Stored before the status, so a thread that reads csRunning from status_ also sees the worker's
  // id.
  if (status == TCurrentStatus::csRunning) worker_.store(std::this_thread::get_id(), std::memory_order_release);
  status_.store(status, std::memory_order_release);
  event_log_->Info("Daemon " + definition_->DisplayName() + " current status: " + std::string(StatusName(status)));
  if (notifier_ == nullptr) return;
  if (status == TCurrentStatus::csRunning) slot_ = notifier_->DaemonRunning();
  if (status == TCurrentStatus::csStopPending) notifier_->Stopping();
}

void TCustomDaemon::ReportHandlerException(const char* message) noexcept {
  try {
    event_log_->Error(message);
  } catch (...) {  // NOLINT(bugprone-empty-catch): without an event log nobody can be told
  }
  const bool shutting_down = status_.load(std::memory_order_acquire) == TCurrentStatus::csStopPending;
  if (notifier_ != nullptr) notifier_->HandlerThrew(shutting_down, message);
}

void TCustomDaemon::WorkerEnding() noexcept {
  if (notifier_ == nullptr) return;
  // A slot is taken only on reaching csRunning, so its absence means that the start ended without
  // a run.
  if (slot_ != ServiceNotifier::kNoSlot) {
    notifier_->DaemonEnded(slot_);
  } else {
    notifier_->DaemonNotStarted();
  }
}

}  // namespace velk::daemons
