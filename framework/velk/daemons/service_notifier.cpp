#include "velk/daemons/service_notifier.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <limits>
#include <string>
#include <thread>

#include "velk/rtl/system_error.h"
#include "velk/rtl/time/clock.h"

namespace velk::daemons {

namespace {

// A datagram of a few parts in a fixed buffer; a part that does not fit is
// cut, as a status text is for people to read and must not cost an
// allocation. Only the bytes written are ever read, so the buffer is not
// cleared first.
class Message {
 public:
  Message() noexcept = default;
  void Append(std::string_view part) noexcept {
    const std::size_t take = std::min(part.size(), buffer_.size() - size_);
    std::copy_n(part.begin(), take, buffer_.begin() + static_cast<std::ptrdiff_t>(size_));
    size_ += take;
  }
  std::string_view Text() const noexcept { return {buffer_.data(), size_}; }

 private:
  std::array<char, 512> buffer_;  // NOLINT(cppcoreguidelines-pro-type-member-init): written before read
  std::size_t size_ = 0;
};

constexpr std::string_view kRunning = "STATUS=Running";
constexpr std::string_view kPingHead = "WATCHDOG=1\nSTATUS=Last ";
constexpr std::string_view kBarePing = "WATCHDOG=1";
constexpr std::string_view kDefaultCycleName = "cycle";
// The round recorded for a slot whose OnExecute has ended.
constexpr std::uint64_t kEnded = std::numeric_limits<std::uint64_t>::max();

std::string Quoted(std::string_view value) {
  std::string quoted(1, '"');
  quoted.append(value).push_back('"');
  return quoted;
}

class MonotonicClock final : public NotifierClock {
 public:
  std::int64_t NowMs() const noexcept override { return rtl::MonotonicMs(); }
};

}  // namespace

const NotifierClock& MonotonicNotifierClock() noexcept {
  static const MonotonicClock kClock;
  return kClock;
}

ServiceNotifier::ServiceNotifier(TEventLog& event_log, std::size_t daemons)
    : ServiceNotifier(event_log, daemons, EnvironmentNotifierSettings()) {}

ServiceNotifier::ServiceNotifier(TEventLog& event_log, std::size_t daemons, const NotifierSettings& settings,
                                 const NotifierClock& clock)
    : event_log_(event_log), clock_(clock), daemons_(daemons), slots_(daemons) {
  Open(settings);
}

void ServiceNotifier::Open(const NotifierSettings& settings) {
  socket_name_ = settings.socket_name;
  if (settings.address) {
    if (const int err = socket_.Open(*settings.address).Errno(); err != 0)
      return ReportOnce(0, "Unable to open a socket for the service manager: " + rtl::SysErrorMessage(err));
    watchdog_usec_ = settings.watchdog_usec;
  }
  if (!settings.problem.empty()) ReportOnce(0, settings.problem);
}

std::size_t ServiceNotifier::DaemonRunning(std::string_view cycle_name) noexcept {
  if (!socket_.IsOpen()) return kNoSlot;
  const std::lock_guard lock(mutex_);
  if (running_ == daemons_) return kNoSlot;
  Slot& slot = slots_[running_];
  if (cycle_name.empty()) cycle_name = kDefaultCycleName;
  slot.cycle_name_size = std::min(cycle_name.size(), slot.cycle_name.size());
  std::copy_n(cycle_name.begin(), slot.cycle_name_size, slot.cycle_name.begin());
  ++settled_;
  ++live_;
  ++pending_;  // its first cycle belongs to the round in progress
  ReadyWhenSettled();
  return running_++;
}
void ServiceNotifier::DaemonNotStarted() noexcept {
  if (!socket_.IsOpen()) return;
  const std::lock_guard lock(mutex_);
  ++settled_;
  ReadyWhenSettled();
}

void ServiceNotifier::ReadyWhenSettled() noexcept {
  if (ready_ || settled_ < daemons_ || live_ == 0 || stopping_) return;
  ready_ = true;
  ready_ms_ = clock_.NowMs();
  ready_pending_.store(true, std::memory_order_relaxed);
  SendReady();
}

void ServiceNotifier::SendReady() noexcept {
  // After a failure the status keeps it: READY=1 alone.
  if (failed_) {
    Send({});
  } else {
    Send({kRunning});
  }
}

void ServiceNotifier::CycleCompleted(std::size_t slot, std::string_view text) noexcept {
  if (watchdog_usec_ == 0 && !ready_pending_.load(std::memory_order_relaxed)) return;
  if (daemons_ == 1) {
    // The lock-free path: a single daemon, whose every cycle is a ping.
    in_ping_.store(true);
    if (open_.load()) {
      SendPing(text);
      in_ping_.store(false, std::memory_order_release);
      return;
    }
    in_ping_.store(false, std::memory_order_release);
  }
  CycleCompletedLocked(slot, text);
}

void ServiceNotifier::CycleCompletedLocked(std::size_t slot, std::string_view text) noexcept {
  bool interval_too_short = false;
  {
    // Under the lock, so that no ping follows "STOPPING=1" however the
    // threads interleave; taken without contention, it costs no system call.
    const std::lock_guard lock(mutex_);
    if (CloseCycleLocked(slot, text, interval_too_short)) open_.store(true);
  }
  if (!interval_too_short) return;
  try {
    ReportError("WATCHDOG_USEC=" + std::to_string(watchdog_usec_) +
                " is at or below the heartbeat period: the service manager's watchdog fires between beats");
  } catch (...) {  // NOLINT(bugprone-empty-catch): a message that cannot be made is lost
  }
}

bool ServiceNotifier::CloseCycleLocked(std::size_t slot, std::string_view text, bool& interval_too_short) noexcept {
  if (stopping_ || slot >= running_) return false;
  if (watchdog_usec_ == 0) {
    SendReady();  // only to say READY=1 again
    return false;
  }
  if (slots_[slot].closed_in == kEnded) return false;
  if (slots_[slot].closed_in != round_) {
    slots_[slot].closed_in = round_;
    --pending_;
  }
  if (pending_ != 0) return false;  // a daemon that runs has not closed this round's cycle
  ++round_;
  pending_ = live_;
  if (ready_ && !interval_checked_) {
    // The first ping shows the run's period. A watchdog interval no longer
    // than that fires between beats however well the daemons run.
    interval_checked_ = true;
    const std::int64_t period_ms = clock_.NowMs() - ready_ms_;
    interval_too_short = period_ms > 0 && static_cast<unsigned long long>(period_ms) * 1000 >= watchdog_usec_;
  }
  if (failed_) {
    Send({kBarePing});  // the status keeps the failure
  } else {
    UsePingHeadOf(slot);
    if (ready_pending_.load(std::memory_order_relaxed)) {
      Send({{ping_.data(), ping_head_}, text});
    } else {
      SendPing(text);
    }
  }
  return daemons_ == 1 && live_ == 1 && ready_ && !failed_ && !ready_pending_.load(std::memory_order_relaxed);
}

void ServiceNotifier::DaemonEnded(std::size_t slot) noexcept {
  if (!socket_.IsOpen()) return;
  const std::lock_guard lock(mutex_);
  CloseFastPath();
  if (slot >= running_ || slots_[slot].closed_in == kEnded) return;
  // A daemon that has closed this round's cycle is no longer among the
  // round's pending ones already.
  if (slots_[slot].closed_in != round_) --pending_;
  slots_[slot].closed_in = kEnded;
  --live_;
}

void ServiceNotifier::EventLogFailed(std::string_view message) noexcept {
  if (!socket_.IsOpen()) return;
  const std::lock_guard lock(mutex_);
  // A later ping would measure more than one period.
  interval_checked_ = true;
  if (!stopping_) Send({"STATUS=Event log failed: ", message});
}

void ServiceNotifier::HandlerThrew(DaemonHandler handler, std::string_view cycle_name,
                                   std::string_view message) noexcept {
  if (!socket_.IsOpen()) return;
  std::array<char, kCycleNameRoom> name;  // NOLINT(cppcoreguidelines-pro-type-member-init): written before read
  std::string_view failed = "Start";
  if (handler == DaemonHandler::kShutDown) failed = "Shutdown";
  if (handler == DaemonHandler::kExecute) {
    // The cycle's name begins the status: "Heartbeat failed: Disk Full".
    if (cycle_name.empty()) cycle_name = kDefaultCycleName;
    const std::size_t size = std::min(cycle_name.size(), name.size());
    std::copy_n(cycle_name.begin(), size, name.begin());
    if (name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
    failed = {name.data(), size};
  }
  const std::lock_guard lock(mutex_);
  CloseFastPath();
  failed_ = true;
  Send({"STATUS=", failed, " failed: ", message});
}

void ServiceNotifier::Stopping() noexcept {
  if (!socket_.IsOpen()) return;
  const std::lock_guard lock(mutex_);
  if (stopping_) return;
  CloseFastPath();
  stopping_ = true;
  Send({"STOPPING=1"});
}

void ServiceNotifier::CloseFastPath() noexcept {
  open_.store(false);
  // A ping that saw the path open is on its way: it goes before what the
  // caller sends. It waits for nothing, so this wait is short.
  while (in_ping_.load()) std::this_thread::yield();
}

void ServiceNotifier::Send(std::initializer_list<std::string_view> parts) noexcept {
  // A READY=1 that a full socket refused goes again with every later
  // datagram until one gets through: without it the manager counts the
  // start as failed, however well the daemon runs.
  const bool ready = ready_pending_.load(std::memory_order_relaxed);
  Message sent;
  if (ready) sent.Append(parts.size() != 0 ? "READY=1\n" : "READY=1");
  for (std::string_view part : parts) sent.Append(part);
  if (const int err = socket_.Send(sent.Text()).Errno(); err != 0) {
    ReportOnce(err, {});
  } else if (ready) {
    ready_pending_.store(false, std::memory_order_relaxed);
  }
}

void ServiceNotifier::SendPing(std::string_view text) noexcept {
  const std::size_t take = std::min(text.size(), ping_.size() - ping_head_);
  std::copy_n(text.begin(), take, ping_.begin() + static_cast<std::ptrdiff_t>(ping_head_));
  if (const int err = socket_.Send({ping_.data(), ping_head_ + take}).Errno(); err != 0) ReportOnce(err, {});
}

void ServiceNotifier::UsePingHeadOf(std::size_t slot) noexcept {
  if (slot == ping_slot_) return;
  const Slot& daemon = slots_[slot];
  char* end = std::copy(kPingHead.begin(), kPingHead.end(), ping_.begin());
  end = std::copy_n(daemon.cycle_name.begin(), daemon.cycle_name_size, end);
  *end++ = ' ';
  ping_head_ = static_cast<std::size_t>(end - ping_.data());
  ping_slot_ = slot;
}

void ServiceNotifier::ReportOnce(int err, std::string_view problem) noexcept {
  if (reported_.exchange(true)) return;
  try {
    ReportError(err != 0 ? "Unable to notify the service manager at " + Quoted(socket_name_) + ": " +
                               rtl::SysErrorMessage(err)
                         : std::string(problem));
  } catch (...) {  // NOLINT(bugprone-empty-catch): a message that cannot be made is lost
  }
}

void ServiceNotifier::ReportError(const std::string& message) noexcept {
  try {
    event_log_.Error(message);
  } catch (...) {  // NOLINT(bugprone-empty-catch): the notifications never fail the run
  }
}

}  // namespace velk::daemons
