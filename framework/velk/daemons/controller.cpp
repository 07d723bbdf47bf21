#include "velk/daemons/controller.h"

#include <exception>
#include <string>

#include "velk/rtl/exception.h"
#include "velk/rtl/signals.h"
#include "velk/rtl/system_error.h"

namespace velk::daemons {

DaemonController::DaemonController(TCustomDaemon& daemon, rtl::ThreadId waiter, ServiceNotifier* notifier,
                                   std::atomic<bool>& any_handler_threw, bool only_daemon)
    : daemon_(daemon),
      waiter_(waiter),
      run_(notifier),
      any_handler_threw_(any_handler_threw),
      only_daemon_(only_daemon) {
  daemon_.SetRun(&run_);
}

DaemonController::~DaemonController() {
  if (worker_) worker_->Join();
  daemon_.SetRun(nullptr);
}

void DaemonController::Start() {
  worker_ = std::make_unique<rtl::Thread>();
  if (const rtl::Status started = worker_->Start(daemon_.Name(), kWorkerStackSize, [this] { Execute(); });
      !started.Ok())
    rtl::Raise<rtl::Exception>("Exception", "Failed to create thread: " + rtl::SysErrorMessage(started.Errno()));
}

void DaemonController::NotStarted() noexcept {
  {
    std::lock_guard lock(start_mutex_);
    started_ = true;
    never_ran_.store(true, std::memory_order_release);
    start_ended_.notify_all();
  }
  RunHandler(DaemonHandler::kStart, [this] { daemon_.SetStatus(TCurrentStatus::csStopped); });
  run_.WorkerEnded();
  finished_.store(true, std::memory_order_release);
}

template <class Handler>
bool DaemonController::RunHandler(DaemonHandler which, Handler&& handler) noexcept {
  try {
    handler();
    return true;
  } catch (const std::exception& error) {
    ReportException(which, error.what());
  } catch (...) {
    ReportException(which, "Unknown exception");
  }
  return false;
}

void DaemonController::Execute() noexcept {
  if (RunStart()) {
    RunHandler(DaemonHandler::kExecute, [this] {
      if (daemon_.OnExecute().Assigned()) daemon_.OnExecute()(daemon_);
    });
  }
  run_.WorkerEnded();
  finished_.store(true, std::memory_order_release);
  rtl::WakeThread(waiter_);
}

bool DaemonController::RunStart() noexcept {
  bool ok = true;
  const bool start_threw = !RunHandler(DaemonHandler::kStart, [&] {
    if (daemon_.OnStart().Assigned()) daemon_.OnStart()(daemon_, ok);
  });
  // The status changes under the lock, so a shutdown that begins now reports
  // csStopPending after them; one that began already keeps csRunning away.
  std::lock_guard lock(start_mutex_);
  started_ = true;
  start_ended_.notify_all();
  // A single daemon whose start threw waits, as it is, for the request.
  if (start_threw && only_daemon_) return false;
  if (start_threw || !ok) {
    never_ran_.store(true, std::memory_order_release);
    RunHandler(DaemonHandler::kStart, [&] {
      if (!start_threw) daemon_.ReportError("Daemon " + daemon_.Definition().DisplayName() + " refused to start");
      daemon_.SetStatus(TCurrentStatus::csStopped);
    });
    return false;
  }
  if (shutdown_begun_) return false;
  return RunHandler(DaemonHandler::kStart, [this] {
    daemon_.SetStatus(TCurrentStatus::csRunning);
    run_.Running(daemon_.CycleName());
  });
}

void DaemonController::BeginShutdown() noexcept {
  bool start_ended = false;
  {
    std::lock_guard lock(start_mutex_);
    shutdown_begun_ = true;
    start_ended = started_ && !never_ran_.load(std::memory_order_acquire);
  }
  stop_pending_set_ = start_ended;
  if (start_ended) SetStopPending();
  // After the status, so that a loop that waited sees csStopPending; an
  // OnStart that waits is woken too, as the shutdown waits for it.
  run_.ShutdownBegun();
}

void DaemonController::ShutDown() noexcept {
  {
    std::unique_lock lock(start_mutex_);
    // Unbounded here: the thread that waits for the run bounds the shutdown.
    start_ended_.wait(lock, [this] { return started_; });
    if (never_ran_.load(std::memory_order_acquire)) return;
  }
  if (!stop_pending_set_) SetStopPending();
  in_shut_down_.store(true, std::memory_order_release);
  RunHandler(DaemonHandler::kShutDown, [this] {
    if (daemon_.OnShutDown().Assigned()) daemon_.OnShutDown()(daemon_);
  });
  in_shut_down_.store(false, std::memory_order_release);
  RunHandler(DaemonHandler::kShutDown, [this] { daemon_.SetStatus(TCurrentStatus::csStopped); });
  shut_down_.store(true, std::memory_order_release);
}

void DaemonController::SetStopPending() noexcept {
  if (RunHandler(DaemonHandler::kShutDown, [this] { daemon_.SetStatus(TCurrentStatus::csStopPending); }))
    run_.Stopping();
}

void DaemonController::ReportException(DaemonHandler which, const char* message) noexcept {
  any_handler_threw_.store(true);
  daemon_.ReportHandlerException(message);
  run_.HandlerThrew(which, daemon_.CycleName(), message);
}

}  // namespace velk::daemons
