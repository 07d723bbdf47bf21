// Runs one daemon, and owns all that its run is: the worker thread, the
// daemon's part of the run as the service manager hears it (DaemonRun),
// whether its handlers have ended, and its part of the shutdown path.
//
// The worker raises OnStart, then sets csRunning and raises OnExecute,
// unless the start failed or a shutdown has begun meanwhile; the thread ends
// when OnExecute returns, which the heartbeat does once the status is no
// longer csRunning, after telling the manager (DaemonRun::WorkerEnded), so
// that its watchdog no longer waits for the daemon's cycles. A start fails
// when OnStart refuses (an Error entry names the daemon) or throws: the
// daemon never ran, its status becomes csStopped and it is not shut down.
// Only the run's single daemon, when its OnStart threw, keeps
// csStartPending and is shut down on request like one that ran.
//
// The shutdown path runs on the shutdown thread (shutdown_sequence.h),
// never in signal context nor on the thread that waits for the run, in two
// steps a pass: BeginShutdown, for every daemon as the shutdown begins, then
// ShutDown, daemon by daemon. A daemon whose start has ended becomes
// csStopPending at once; one still in OnStart does when it returns. Then
// OnShutDown and csStopped (also when the handler failed). A request that
// comes before or during OnStart therefore ends the run in order, and no
// csRunning is ever reported after csStopPending. An exception that ends a
// handler is written to the event log at Error level, told to the service
// manager as the failure of that handler (the start, the daemon's cycle or
// the shutdown), and recorded in the application's any-handler-threw flag.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

#include "velk/daemons/daemon.h"
#include "velk/daemons/daemon_run.h"
#include "velk/rtl/thread.h"

namespace velk::daemons {

class DaemonController {
 public:
  static constexpr std::size_t kWorkerStackSize = std::size_t{4} << 20;

  // waiter is woken (rtl::WakeThread) when the worker ends; notifier is the
  // run's when a manager listens, nullptr otherwise; any_handler_threw is
  // set when a handler ends by an exception; only_daemon: the run has no
  // other daemon. All outlive the controller, which gives the daemon its
  // DaemonRun until it is destroyed.
  DaemonController(TCustomDaemon& daemon, rtl::ThreadId waiter, ServiceNotifier* notifier,
                   std::atomic<bool>& any_handler_threw, bool only_daemon);
  DaemonController(const DaemonController&) = delete;
  DaemonController& operator=(const DaemonController&) = delete;
  // Joins the worker, which must have ended or be about to.
  ~DaemonController();

  // Starts the worker thread. Throws when it cannot be created.
  void Start();
  // The worker was never started (its own Start or an earlier daemon's
  // threw): the daemon never ran, becomes csStopped and is done.
  void NotStarted() noexcept;

  // The shutdown begins (each pass, on the shutdown thread): the worker
  // sets csRunning no more, a daemon whose start has ended and that did
  // not fail it becomes csStopPending, and then every wait of the daemon's
  // (TCustomDaemon::WaitFor) ends. Waits at most for a start that is
  // setting its status.
  void BeginShutdown() noexcept;
  // This daemon's part of a pass, after BeginShutdown: waits until OnStart
  // has returned, then csStopPending (unless BeginShutdown set it),
  // OnShutDown and csStopped. Does nothing for a daemon that never ran.
  void ShutDown() noexcept;

  // The run is done with this daemon: its worker has ended, and it either
  // never ran or a shutdown pass has run its path.
  bool Done() const noexcept { return Finished() && (NeverRan() || shut_down_.load(std::memory_order_acquire)); }
  // The start failed and the daemon was stopped without running.
  bool NeverRan() const noexcept { return never_ran_.load(std::memory_order_acquire); }
  // One of its handlers has not returned: OnStart or OnExecute (the worker
  // runs), or OnShutDown.
  bool HandlerRunning() const noexcept { return !Finished() || in_shut_down_.load(std::memory_order_acquire); }
  // OnStart has returned.
  bool StartEnded() {
    std::lock_guard lock(start_mutex_);
    return started_;
  }
  TCustomDaemon& Daemon() const noexcept { return daemon_; }
  // Joins the worker once it has ended; does nothing before.
  void JoinEnded() noexcept {
    if (Finished() && worker_) worker_->Join();
  }

 private:
  bool Finished() const noexcept { return finished_.load(std::memory_order_acquire); }
  void Execute() noexcept;  // worker
  // Raises OnStart and records its outcome; true when OnExecute is to run.
  bool RunStart() noexcept;  // worker
  void SetStopPending() noexcept;
  // Runs handler, the daemon's which; an exception that ends it is
  // reported, and gives false.
  template <class Handler>
  bool RunHandler(DaemonHandler which, Handler&& handler) noexcept;
  void ReportException(DaemonHandler which, const char* message) noexcept;

  TCustomDaemon& daemon_;
  rtl::ThreadId waiter_;
  DaemonRun run_;
  std::atomic<bool>& any_handler_threw_;
  bool only_daemon_;
  std::atomic<bool> finished_{false};
  std::atomic<bool> never_ran_{false};
  std::atomic<bool> shut_down_{false};     // a pass has run the path
  std::atomic<bool> in_shut_down_{false};  // OnShutDown is running
  bool stop_pending_set_ = false;          // by this pass's BeginShutdown; shutdown thread
  // Guards the end of OnStart against the beginning of a shutdown.
  std::mutex start_mutex_;
  std::condition_variable start_ended_;
  bool started_ = false;
  bool shutdown_begun_ = false;
  std::unique_ptr<rtl::Thread> worker_;
};

}  // namespace velk::daemons
