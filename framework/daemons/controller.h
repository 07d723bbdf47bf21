// Runs one daemon: its worker thread and its part of the shutdown path.
//
// The worker raises OnStart, then sets csRunning and raises OnExecute,
// unless the start failed or a shutdown has begun meanwhile; the thread ends
// when OnExecute returns, which the heartbeat does once the status is no
// longer csRunning, after telling the daemon (WorkerEnding), so that the
// service manager's watchdog no longer waits for its cycles. A start fails
// when OnStart refuses (an Error entry names the daemon) or throws: the
// daemon never ran, its status becomes csStopped and it is not shut down.
// Only the run's single daemon, when its OnStart threw, keeps
// csStartPending and is shut down on request like one that ran. Shutdown
// runs on the thread that took the request, never in signal context: it
// waits until OnStart has returned, then csStopPending,
// OnShutDown and csStopped (also when the handler failed). A request that
// comes before or during OnStart therefore ends the run in order, and no
// csRunning is ever reported after csStopped. An exception that ends a
// handler is written to the event log at error level, told to the service
// manager as the failure of that handler (the start, the daemon's cycle or
// the shutdown), and recorded in the application's any-handler-threw flag.
#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "framework/daemons/daemon.h"
#include "framework/daemons/service_notifier.h"
#include "framework/rtl/thread.h"

namespace velk::daemons {

class DaemonController {
 public:
  static constexpr std::size_t kWorkerStackSize = std::size_t{4} << 20;

  // waiter is woken (rtl::WakeThread) when the worker ends;
  // any_handler_threw is set when a handler ends by an exception;
  // only_daemon: the run has no other daemon.
  DaemonController(TCustomDaemon& daemon, pthread_t waiter, std::atomic<bool>& any_handler_threw, bool only_daemon);
  DaemonController(const DaemonController&) = delete;
  DaemonController& operator=(const DaemonController&) = delete;
  ~DaemonController();

  // Starts the worker thread. Throws when it cannot be created.
  void Start();
  // The shutdown path for this daemon, once per request; main thread. Does
  // nothing for a daemon that never ran. False when OnStart had not
  // returned by deadline: the path did not run.
  bool Shutdown(std::chrono::steady_clock::time_point deadline);

  TCustomDaemon& Daemon() const noexcept { return daemon_; }
  // Joins the worker once it has ended (Finished); does nothing before.
  void JoinEnded() noexcept {
    if (Finished()) worker_->Join();
  }
  // OnStart has returned.
  bool StartEnded() {
    std::lock_guard lock(start_mutex_);
    return started_;
  }
  // The worker has ended.
  bool Finished() const noexcept { return finished_.load(std::memory_order_acquire); }
  // The start failed and the daemon was stopped without running.
  bool NeverRan() const noexcept { return never_ran_.load(std::memory_order_acquire); }
  // A shutdown has begun: the worker will not set csRunning any more.
  bool ShutdownBegun() const noexcept { return shutdown_begun_.load(std::memory_order_acquire); }

 private:
  void Execute() noexcept;  // worker
  // Raises OnStart and records its outcome; true when OnExecute is to run.
  bool RunStart() noexcept;  // worker
  // Runs handler, the daemon's which; an exception that ends it is
  // reported, and gives false.
  template <class Handler>
  bool RunHandler(DaemonHandler which, Handler&& handler) noexcept;
  void ReportException(DaemonHandler which, const char* message) noexcept;

  TCustomDaemon& daemon_;
  pthread_t waiter_;
  std::atomic<bool>& any_handler_threw_;
  bool only_daemon_;
  std::atomic<bool> finished_{false};
  std::atomic<bool> never_ran_{false};
  std::atomic<bool> shutdown_begun_{false};
  // Guards the end of OnStart against the beginning of a shutdown.
  std::mutex start_mutex_;
  std::condition_variable start_ended_;
  bool started_ = false;
  std::unique_ptr<rtl::Thread> worker_;
};

}  // namespace velk::daemons
