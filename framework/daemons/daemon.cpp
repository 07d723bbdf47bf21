#include "framework/daemons/daemon.h"

#include <string>

#include "framework/rtl/exception.h"

namespace velk::daemons {

using namespace components;  // NOLINT(google-build-using-namespace): table builders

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

void TCustomDaemon::Attach(const TDaemonDef& definition, TEventLog& event_log) noexcept {
  definition_ = &definition;
  event_log_ = &event_log;
}

void TCustomDaemon::LogMessage(std::string_view text) { event_log_->Info(text); }

void TCustomDaemon::SetStatus(TCurrentStatus status) {
  status_.store(status, std::memory_order_release);
  event_log_->Info("Daemon " + definition_->DisplayName() + " current status: " + std::string(StatusName(status)));
}

}  // namespace velk::daemons
