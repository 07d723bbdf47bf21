#include "framework/daemons/service_notifier.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>

#include "framework/rtl/clock.h"

namespace velk::daemons {

namespace {

// A message of a few parts in a fixed buffer; a part that does not fit is
// cut, as a status text is for people to read and must not cost an
// allocation.
class Message {
 public:
  Message(std::initializer_list<std::string_view> parts) noexcept {
    for (std::string_view part : parts) {
      const std::size_t take = std::min(part.size(), buffer_.size() - size_);
      std::copy_n(part.begin(), take, buffer_.begin() + static_cast<std::ptrdiff_t>(size_));
      size_ += take;
    }
  }
  std::string_view Text() const noexcept { return {buffer_.data(), size_}; }

 private:
  std::array<char, 512> buffer_{};
  std::size_t size_ = 0;
};

constexpr std::string_view kRunning = "STATUS=Running";

}  // namespace

TServiceNotifier::TServiceNotifier(TEventLog& event_log, std::size_t daemons)
    : event_log_(event_log), not_running_(daemons) {
  if (!socket_.Problem().empty()) ReportOnce(0, socket_.Problem());
}

void TServiceNotifier::DaemonRunning() noexcept {
  if (!socket_.IsOpen()) return;
  // Only the daemon that completes the count sends: ready once.
  if (not_running_.fetch_sub(1) != 1) return;
  const std::lock_guard lock(mutex_);
  running_ms_ = rtl::WallClockMs();
  ready_pending_.store(true, std::memory_order_relaxed);
  Send(kRunning);
}

void TServiceNotifier::CycleCompleted(std::string_view text) noexcept {
  const bool watchdog = socket_.WatchdogWanted();
  if (!watchdog && !ready_pending_.load(std::memory_order_relaxed)) return;
  const Message message{"WATCHDOG=1\nSTATUS=Last heartbeat ", text};
  bool interval_too_short = false;
  {
    // Under the lock, so that no ping follows "STOPPING=1" or a failure
    // however the threads interleave; taken without contention, it costs no
    // system call.
    const std::lock_guard lock(mutex_);
    if (failed_ || stopping_) return;
    if (watchdog && !interval_checked_) {
      // The first cycle shows the daemon's period. A watchdog interval no
      // longer than that fires between beats however well the daemon runs.
      interval_checked_ = true;
      const std::int64_t period_ms = rtl::WallClockMs() - running_ms_;
      interval_too_short = period_ms > 0 && static_cast<unsigned long long>(period_ms) * 1000 >= socket_.WatchdogUsec();
    }
    Send(watchdog ? message.Text() : kRunning);  // without a watchdog, only to say READY=1 again
  }
  if (!interval_too_short) return;
  try {
    ReportError("WATCHDOG_USEC=" + std::to_string(socket_.WatchdogUsec()) +
                " is at or below the heartbeat period: the service manager's watchdog fires between beats");
  } catch (...) {  // NOLINT(bugprone-empty-catch): a message that cannot be made is lost
  }
}

void TServiceNotifier::EventLogFailed(std::string_view message) noexcept {
  if (!socket_.IsOpen()) return;
  const std::lock_guard lock(mutex_);
  // A later cycle would measure more than one period.
  interval_checked_ = true;
  if (!failed_ && !stopping_) Send(Message{"STATUS=Event log failed: ", message}.Text());
}

void TServiceNotifier::HandlerFailed(bool shutting_down, std::string_view message) noexcept {
  if (!socket_.IsOpen()) return;
  const std::lock_guard lock(mutex_);
  failed_ = true;
  Send(Message{shutting_down ? "STATUS=Shutdown failed: " : "STATUS=Heartbeat failed: ", message}.Text());
}

void TServiceNotifier::Stopping() noexcept {
  if (!socket_.IsOpen()) return;
  const std::lock_guard lock(mutex_);
  if (stopping_) return;
  stopping_ = true;
  Send("STOPPING=1");
}

void TServiceNotifier::Send(std::string_view message) noexcept {
  // A READY=1 that a full socket refused goes again with every later
  // datagram until one gets through: without it the manager counts the
  // start as failed, however well the daemon runs.
  const bool ready = ready_pending_.load(std::memory_order_relaxed);
  const Message sent{ready ? "READY=1\n" : "", message};
  if (const int err = socket_.Send(sent.Text()); err != 0) {
    ReportOnce(err, {});
  } else if (ready) {
    ready_pending_.store(false, std::memory_order_relaxed);
  }
}

void TServiceNotifier::ReportOnce(int err, std::string_view problem) noexcept {
  if (reported_.exchange(true)) return;
  try {
    ReportError(err != 0 ? socket_.SendErrorMessage(err) : std::string(problem));
  } catch (...) {  // NOLINT(bugprone-empty-catch): a message that cannot be made is lost
  }
}

void TServiceNotifier::ReportError(const std::string& message) noexcept {
  try {
    event_log_.Error(message);
  } catch (...) {  // NOLINT(bugprone-empty-catch): the notifications never fail the run
  }
}

}  // namespace velk::daemons
