/*
 * Turns shutdown requests into passes over the controllers. Request sets pending_ and wakes Serve,
 * which runs a pass and then wakes the waiting thread; that thread's CloseIfDone sets closing_, on
 * which Serve returns. Without a thread, Request runs the pass itself. The flags are shared under
 * mutex_, but handlers run with it released, so one that hangs cannot block Request or
 * CloseIfDone.
 */
#include "velk/daemons/shutdown_sequence.h"

#include <algorithm>

#include "velk/rtl/signals.h"

namespace velk::daemons {

ShutdownSequence::ShutdownSequence(const std::vector<std::unique_ptr<DaemonController>>& controllers,
                                   rtl::ThreadId waiter)
    : controllers_(controllers), waiter_(waiter) {}

ShutdownSequence::~ShutdownSequence() { JoinUnlessInPass(); }

void ShutdownSequence::Request() noexcept {
  {
    std::lock_guard lock(mutex_);
    if (closing_) return;
    pending_ = true;
    if (!started_) {
      started_ = true;
      // The handlers run on this thread: the workers' stack.
      threaded_ = thread_.Start("Shutdown", DaemonController::kWorkerStackSize, [this] { Serve(); }).Ok();
    }
    if (threaded_) {
      changed_.notify_one();
      return;
    }
    pending_ = false;
  }
  RunPass();
}

bool ShutdownSequence::CloseIfDone() noexcept {
  std::lock_guard lock(mutex_);
  if (in_pass_) return false;
  if (!AllDone()) return false;
  closing_ = true;
  changed_.notify_one();
  return true;
}

void ShutdownSequence::JoinUnlessInPass() noexcept {
  {
    std::lock_guard lock(mutex_);
    if (in_pass_) return;
    closing_ = true;
    changed_.notify_one();
  }
  thread_.Join();
}

void ShutdownSequence::Serve() noexcept {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return pending_ || closing_; });
    if (closing_) return;
    // Cleared before the pass, not after it: a request made meanwhile sets it again, and the wait
    // above then returns at once, even though its notification found nobody waiting.
    pending_ = false;
    // Requests that came during the pass before ask for nothing once every
    // daemon is done: the waiting thread ends the run.
    if (AllDone()) continue;
    in_pass_ = true;
    lock.unlock();
    RunPass();
    lock.lock();
    in_pass_ = false;
    rtl::WakeThread(waiter_);
  }
}

bool ShutdownSequence::AllDone() const noexcept {
  return std::all_of(controllers_.begin(), controllers_.end(), [](const auto& c) { return c->Done(); });
}

void ShutdownSequence::RunPass() noexcept {
  std::vector<DaemonController*> order;
  order.reserve(controllers_.size());
  for (const auto& controller : controllers_) order.push_back(controller.get());
  // Stable, so that the mapper's order holds within both groups: with A, B, C and only B still
  // starting, the order becomes A, C, B.
  std::stable_partition(order.begin(), order.end(), [](DaemonController* c) { return c->StartEnded(); });
  for (DaemonController* controller : order) controller->BeginShutdown();
  for (DaemonController* controller : order) controller->ShutDown();
}

}  // namespace velk::daemons
