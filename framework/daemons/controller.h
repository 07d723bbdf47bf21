// Runs one daemon: its worker thread and its part of the shutdown path.
//
// The worker raises OnStart, sets csRunning and raises OnExecute; the
// thread ends when OnExecute returns. Shutdown runs on the thread that took
// the request, never in signal context: csStopPending, OnShutDown,
// csStopped (also when the handler failed), then the worker is told to
// terminate. An exception that ends a handler is written to the event log at
// error level and recorded in the failure flag.
#pragma once

#include <pthread.h>

#include <atomic>
#include <memory>

#include "framework/daemons/daemon.h"
#include "framework/rtl/thread.h"

namespace velk::daemons {

class TDaemonController {
 public:
  static constexpr std::size_t kWorkerStackSize = std::size_t{4} << 20;

  // waiter is woken (rtl::WakeThread) when the worker ends; failed is set
  // when a handler ends by an exception.
  TDaemonController(TCustomDaemon& daemon, pthread_t waiter, std::atomic<bool>& failed);
  TDaemonController(const TDaemonController&) = delete;
  TDaemonController& operator=(const TDaemonController&) = delete;
  ~TDaemonController();

  // Starts the worker thread. Throws when it cannot be created.
  void Start();
  // The shutdown path for this daemon; main thread.
  void Shutdown();

  // The worker has ended.
  bool Finished() const noexcept { return finished_.load(std::memory_order_acquire); }
  // OnStart answered that the daemon must not run.
  bool StartRefused() const noexcept { return start_refused_.load(std::memory_order_acquire); }
  // Shutdown has told the worker to terminate.
  bool Terminated() const noexcept { return terminated_.load(std::memory_order_acquire); }

 private:
  void Execute() noexcept;  // worker
  void ReportFailure(const char* message) noexcept;

  TCustomDaemon& daemon_;
  pthread_t waiter_;
  std::atomic<bool>& failed_;
  std::atomic<bool> finished_{false};
  std::atomic<bool> start_refused_{false};
  std::atomic<bool> terminated_{false};
  std::unique_ptr<rtl::Thread> worker_;
};

}  // namespace velk::daemons
