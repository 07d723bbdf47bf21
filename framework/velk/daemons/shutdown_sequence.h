// The shutdown of a run's daemons, on a thread of its own named "Shutdown",
// so that no handler runs on the thread that waits for the run, and a
// handler that never returns (OnShutDown, or an OnStart that the shutdown
// waits for) cannot keep that thread from ending the process at the bound.
//
// A pass runs the shutdown path of every daemon (controller.h): first each
// daemon whose start has ended becomes csStopPending, all together, as the
// shutdown begins; then, daemon by daemon in the mapper's order, those whose
// start has ended coming first, so that an OnStart that hangs holds back no
// other daemon's OnShutDown, each one's OnShutDown and csStopped. An
// OnShutDown that hangs holds back those after it. The first request
// starts the thread and its first pass. A request that comes once a pass
// has ended starts another. Requests that come while a pass runs ask for
// one more after it, together; it runs unless every daemon is done by then,
// so a request never overtakes a pass in progress, and one that comes while
// a handler hangs changes nothing.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "velk/daemons/controller.h"
#include "velk/rtl/thread.h"

namespace velk::daemons {

class ShutdownSequence {
 public:
  // controllers: the run's, in the mapper's order; they outlive this.
  // waiter is woken (rtl::WakeThread) after each pass.
  ShutdownSequence(const std::vector<std::unique_ptr<DaemonController>>& controllers, rtl::ThreadId waiter);
  ShutdownSequence(const ShutdownSequence&) = delete;
  ShutdownSequence& operator=(const ShutdownSequence&) = delete;
  // Ends the thread, which must not be in a pass, and joins it.
  ~ShutdownSequence();

  // A shutdown request, as above; on the waiting thread. When no thread can
  // be started, the pass runs on the calling thread, unbounded.
  void Request() noexcept;

  // The run is over when every controller is Done and no pass runs: then
  // the thread ends, no request is taken any more, and this answers true.
  bool CloseIfDone() noexcept;

  // The run is given up: the thread is ended and joined, unless a pass is
  // still running; that one is left to the end of the process.
  void JoinUnlessInPass() noexcept;

 private:
  void Serve() noexcept;    // the thread's body
  void RunPass() noexcept;  // one pass, without mutex_
  bool AllDone() const noexcept;

  const std::vector<std::unique_ptr<DaemonController>>& controllers_;
  rtl::ThreadId waiter_;
  std::mutex mutex_;  // guards what follows
  std::condition_variable changed_;
  bool started_ = false;   // the thread was asked for
  bool threaded_ = false;  // and runs
  bool pending_ = false;   // a request waits for a pass
  bool in_pass_ = false;
  bool closing_ = false;
  rtl::Thread thread_;
};

}  // namespace velk::daemons
