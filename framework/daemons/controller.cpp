#include "framework/daemons/controller.h"

#include <exception>

#include "framework/rtl/signals.h"

namespace velk::daemons {

DaemonController::DaemonController(TCustomDaemon& daemon, pthread_t waiter, std::atomic<bool>& any_handler_threw)
    : daemon_(daemon), waiter_(waiter), any_handler_threw_(any_handler_threw) {}

DaemonController::~DaemonController() = default;

void DaemonController::Start() {
  worker_ = std::make_unique<rtl::Thread>(kWorkerStackSize, [this] { Execute(); });
}

template <class Handler>
bool DaemonController::RunHandler(Handler&& handler) noexcept {
  try {
    handler();
    return true;
  } catch (const std::exception& error) {
    ReportException(error.what());
  } catch (...) {
    ReportException("Unknown exception");
  }
  return false;
}

void DaemonController::Execute() noexcept {
  if (RunStart()) {
    RunHandler([this] {
      if (daemon_.OnExecute().Assigned()) daemon_.OnExecute()(daemon_);
    });
  }
  daemon_.WorkerEnding();
  // Stored before the wake: a waiter woken earlier could find the flag unset and sleep again.
  finished_.store(true, std::memory_order_release);
  rtl::WakeThread(waiter_);
}

bool DaemonController::RunStart() noexcept {
  bool ok = true;
  const bool start_threw = !RunHandler([&] {
    if (daemon_.OnStart().Assigned()) daemon_.OnStart()(daemon_, ok);
  });
  // The status changes under the lock, so a shutdown that begins now reports
  // csStopPending after them; one that began already keeps csRunning away.
  // A failed OnStart leaves the status alone: the run waits for a request.
  std::lock_guard lock(start_mutex_);
  started_ = true;
  start_ended_.notify_all();
  const bool run = ok && !start_threw && !shutdown_begun_.load(std::memory_order_acquire);
  const bool reported = RunHandler([&] {
    if (!ok && !start_threw) {
      start_refused_.store(true, std::memory_order_release);
      daemon_.SetStatus(TCurrentStatus::csStopped);
    } else if (run) {
      daemon_.SetStatus(TCurrentStatus::csRunning);
    }
  });
  return run && reported;
}

void DaemonController::Shutdown() {
  {
    std::unique_lock lock(start_mutex_);
    shutdown_begun_.store(true, std::memory_order_release);
    start_ended_.wait(lock, [this] { return started_; });
    if (StartRefused()) return;
  }
  daemon_.SetStatus(TCurrentStatus::csStopPending);
  RunHandler([this] {
    if (daemon_.OnShutDown().Assigned()) daemon_.OnShutDown()(daemon_);
  });
  daemon_.SetStatus(TCurrentStatus::csStopped);
}

void DaemonController::ReportException(const char* message) noexcept {
  any_handler_threw_.store(true);
  daemon_.ReportHandlerException(message);
}

}  // namespace velk::daemons
