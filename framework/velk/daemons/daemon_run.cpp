/*
 * Passes one daemon's milestones to the notifier and ends its waits at the shutdown. Running
 * records the worker and takes the slot that later cycles and WorkerEnded refer to. Waits need no
 * notifier, only the flag that ShutdownBegun sets.
 */
#include "velk/daemons/daemon_run.h"

#include <algorithm>

#include "velk/rtl/file.h"

namespace velk::daemons {

void DaemonRun::Running(std::string_view cycle_name) noexcept {
  worker_.store(rtl::CurrentThread(), std::memory_order_release);
  if (notifier_ != nullptr) slot_ = notifier_->DaemonRunning(cycle_name);
}

void DaemonRun::WorkerEnded() noexcept {
  if (notifier_ == nullptr) return;
  // Without a slot, Running was never reached, so the start ended before the daemon ran.
  if (slot_ != ServiceNotifier::kNoSlot) {
    notifier_->DaemonEnded(slot_);
  } else {
    notifier_->DaemonNotStarted();
  }
}

void DaemonRun::HandlerThrew(DaemonHandler which, std::string_view cycle_name, std::string_view message) noexcept {
  if (notifier_ != nullptr) notifier_->HandlerThrew(which, cycle_name, message);
}

void DaemonRun::Stopping() noexcept {
  if (notifier_ != nullptr) notifier_->Stopping();
}

bool DaemonRun::WaitFor(std::chrono::milliseconds time) noexcept {
  // A deadline past the clock's range would overflow: a year is as long as
  // any wait of a daemon's needs to be, and the loop waits again after it.
  static constexpr std::chrono::milliseconds kLongestStep = std::chrono::hours(24 * 365);
  std::unique_lock lock(wait_mutex_);
  while (time > std::chrono::milliseconds::zero()) {
    // A wait of 400 days takes a step of 365 and then one of 35.
    const std::chrono::milliseconds step = std::min(time, kLongestStep);
    if (shutdown_signal_.wait_for(lock, step, [this] { return shutdown_begun_; })) return false;
    time -= step;
  }
  return !shutdown_begun_;
}

void DaemonRun::ShutdownBegun() noexcept {
  {
    // Setting the flag under the mutex keeps it from falling between a waiter's test and its
    // sleep, where the notification would be missed.
    std::lock_guard lock(wait_mutex_);
    shutdown_begun_ = true;
  }
  shutdown_signal_.notify_all();
}

void DaemonRun::CloseListenedCycle(std::string_view status_text, bool running) noexcept {
  if (!OnWorker()) return;
  const bool entry_lost = entry_lost_;
  // Cleared before the status is tested, so a loss counts against this cycle and not the next.
  entry_lost_ = false;
  if (!running) return;
  if (entry_lost) {
    notifier_->EventLogFailed(rtl::kWriteErrorMessage);
  } else {
    notifier_->CycleCompleted(slot_, status_text);
  }
}

}  // namespace velk::daemons
