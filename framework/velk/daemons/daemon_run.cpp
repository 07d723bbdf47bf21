#include "velk/daemons/daemon_run.h"

#include "velk/rtl/file.h"

namespace velk::daemons {

void DaemonRun::Running(std::string_view cycle_name) noexcept {
  worker_.store(rtl::CurrentThread(), std::memory_order_release);
  if (notifier_ != nullptr) slot_ = notifier_->DaemonRunning(cycle_name);
}

void DaemonRun::WorkerEnded() noexcept {
  if (notifier_ == nullptr) return;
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

void DaemonRun::CloseListenedCycle(std::string_view status_text, bool running) noexcept {
  if (!OnWorker()) return;
  const bool entry_lost = entry_lost_;
  entry_lost_ = false;
  if (!running) return;
  if (entry_lost) {
    notifier_->EventLogFailed(rtl::kWriteErrorMessage);
  } else {
    notifier_->CycleCompleted(slot_, status_text);
  }
}

}  // namespace velk::daemons
