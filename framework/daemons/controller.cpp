#include "framework/daemons/controller.h"

#include <exception>

#include "framework/rtl/signals.h"

namespace velk::daemons {

TDaemonController::TDaemonController(TCustomDaemon& daemon, pthread_t waiter, std::atomic<bool>& failed)
    : daemon_(daemon), waiter_(waiter), failed_(failed) {}

TDaemonController::~TDaemonController() = default;

void TDaemonController::Start() {
  worker_ = std::make_unique<rtl::Thread>(kWorkerStackSize, [this] { Execute(); });
}

void TDaemonController::Execute() noexcept {
  try {
    bool ok = true;
    if (daemon_.OnStart().Assigned()) daemon_.OnStart()(daemon_, ok);
    if (ok) {
      daemon_.SetStatus(TCurrentStatus::csRunning);
      if (daemon_.OnExecute().Assigned()) daemon_.OnExecute()(daemon_);
    } else {
      start_refused_.store(true, std::memory_order_release);
      daemon_.SetStatus(TCurrentStatus::csStopped);
    }
  } catch (const std::exception& error) {
    ReportFailure(error.what());
  } catch (...) {
    ReportFailure("Unknown exception");
  }
  finished_.store(true, std::memory_order_release);
  rtl::WakeThread(waiter_);
}

void TDaemonController::Shutdown() {
  daemon_.SetStatus(TCurrentStatus::csStopPending);
  try {
    if (daemon_.OnShutDown().Assigned()) daemon_.OnShutDown()(daemon_);
  } catch (const std::exception& error) {
    ReportFailure(error.what());
  } catch (...) {
    ReportFailure("Unknown exception");
  }
  daemon_.SetStatus(TCurrentStatus::csStopped);
  terminated_.store(true, std::memory_order_release);
}

void TDaemonController::ReportFailure(const char* message) noexcept {
  failed_.store(true);
  try {
    daemon_.EventLog().Error(message);
  } catch (...) {  // NOLINT(bugprone-empty-catch): without an event log nobody can be told
  }
}

}  // namespace velk::daemons
