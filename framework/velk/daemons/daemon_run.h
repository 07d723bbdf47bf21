// One daemon's part of a run as the service manager hears it: its slot
// among the notifier's daemons, which thread is its worker, and whether an
// entry of the cycle in progress was lost; and the daemon's waits, which
// the beginning of the shutdown ends.
//
// The daemon's controller owns it and tells the manager what happens to the
// daemon as a whole (it runs, its handlers are over, one failed, the
// shutdown began); the daemon reaches it through one pointer for what its
// own handlers report: an entry lost and a cycle closed. Without a manager
// that listens (no notifier) every call here returns at once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string_view>

#include "velk/daemons/service_notifier.h"
#include "velk/rtl/thread.h"

namespace velk::daemons {

class DaemonRun {
 public:
  // notifier: the run's, or nullptr when no manager listens; it outlives this.
  explicit DaemonRun(ServiceNotifier* notifier) noexcept : notifier_(notifier) {}
  DaemonRun(const DaemonRun&) = delete;
  DaemonRun& operator=(const DaemonRun&) = delete;

  // The daemon's status became csRunning; on the worker, which from now on
  // is the thread whose entries and cycles count. cycle_name: what the
  // daemon calls a cycle (TCustomDaemon::CycleName), for the manager's status.
  void Running(std::string_view cycle_name) noexcept;
  // The worker's handlers are over (OnExecute returned or threw, or the
  // start ended without running it): the manager's watchdog waits for this
  // daemon's cycles no more. On the worker, once.
  void WorkerEnded() noexcept;
  // The daemon's handler which failed with message; cycle_name as for
  // Running, which names a failed cycle.
  void HandlerThrew(DaemonHandler which, std::string_view cycle_name, std::string_view message) noexcept;
  // The shutdown began: "STOPPING=1", once for the run.
  void Stopping() noexcept;

  // Waits for time, on any thread, on the monotonic clock; true when it
  // passed. False, at once, when the shutdown has begun (ShutdownBegun),
  // before the call or while it waits. No allocation, no busy loop.
  bool WaitFor(std::chrono::milliseconds time) noexcept;
  // The shutdown has begun for this daemon: every wait ends now, and every
  // later one at once. On the shutdown thread; again does nothing more.
  void ShutdownBegun() noexcept;

  // An entry of the daemon's was not written. On the worker, the cycle in
  // progress does not close; elsewhere it changes nothing.
  void EntryLost() noexcept {
    if (OnWorker()) entry_lost_ = true;
  }
  // The daemon's CloseCycle (daemon.h); running: its status is csRunning.
  // A cycle closes only on the worker; one of whose entries was lost sends
  // no ping but the reason, so that the manager's watchdog ends the run
  // knowing why.
  void CloseCycle(std::string_view status_text, bool running) noexcept {
    if (notifier_ != nullptr) CloseListenedCycle(status_text, running);
  }

 private:
  // No thread is ever told apart by a zero pthread_t: the C library's
  // thread descriptors are addresses.
  bool OnWorker() const noexcept {
    const rtl::ThreadId worker = worker_.load(std::memory_order_acquire);
    return worker != rtl::ThreadId{} && rtl::IsCurrentThread(worker);
  }
  // CloseCycle when a manager listens; kept out of line, so that a run
  // without one pays a test and no call.
  void CloseListenedCycle(std::string_view status_text, bool running) noexcept;

  ServiceNotifier* const notifier_;
  std::mutex wait_mutex_;  // guards shutdown_begun_
  std::condition_variable shutdown_signal_;
  bool shutdown_begun_ = false;
  std::atomic<rtl::ThreadId> worker_{};  // set once, by the worker itself
  // The worker's own.
  std::size_t slot_ = ServiceNotifier::kNoSlot;
  bool entry_lost_ = false;
};

}  // namespace velk::daemons
