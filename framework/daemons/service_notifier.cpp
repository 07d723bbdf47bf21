#include "framework/daemons/service_notifier.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "framework/rtl/system_error.h"
#include "framework/rtl/time/clock.h"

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
constexpr std::string_view kPing = "WATCHDOG=1\nSTATUS=Last heartbeat ";

std::string_view Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string_view(value) : std::string_view();
}

std::string Quoted(std::string_view value) {
  std::string quoted(1, '"');
  quoted.append(value).push_back('"');
  return quoted;
}

}  // namespace

std::optional<rtl::UnixAddress> ManagerAddress(std::string_view value) noexcept {
  if (value.size() < 2) return std::nullopt;
  if (value.starts_with('@')) return rtl::AbstractAddress(value.substr(1));
  if (value.starts_with('/')) return rtl::PathAddress(value);
  return std::nullopt;
}

std::optional<unsigned long long> ParsePositive(std::string_view value) noexcept {
  constexpr std::size_t kMaxDigits = 19;  // stays below 2^64
  if (value.empty() || value.size() > kMaxDigits) return std::nullopt;
  unsigned long long number = 0;
  for (char digit : value) {
    if (digit < '0' || digit > '9') return std::nullopt;
    number = number * 10 + static_cast<unsigned>(digit - '0');
  }
  if (number == 0) return std::nullopt;
  return number;
}

ServiceNotifier::ServiceNotifier(TEventLog& event_log, std::size_t daemons)
    : event_log_(event_log), not_running_(daemons) {
  std::copy(kPing.begin(), kPing.end(), ping_.begin());
  ReadVariables();
}

void ServiceNotifier::ReadVariables() {
  socket_name_ = Variable("NOTIFY_SOCKET");
  if (socket_name_.empty()) return;
  const std::optional<rtl::UnixAddress> address = ManagerAddress(socket_name_);
  if (!address) return ReportOnce(0, "Invalid NOTIFY_SOCKET " + Quoted(socket_name_));
  if (const int err = socket_.Open(*address).Errno(); err != 0)
    return ReportOnce(0, "Unable to open a socket for the service manager: " + rtl::SysErrorMessage(err));

  const std::string_view usec = Variable("WATCHDOG_USEC");
  const std::string_view pid = Variable("WATCHDOG_PID");
  if (usec.empty()) return;
  const std::optional<unsigned long long> interval = ParsePositive(usec);
  if (!interval) return ReportOnce(0, "Invalid WATCHDOG_USEC " + Quoted(usec));
  if (pid.empty()) {
    watchdog_usec_ = *interval;
    return;
  }
  const std::optional<unsigned long long> watchdog_pid = ParsePositive(pid);
  if (!watchdog_pid) return ReportOnce(0, "Invalid WATCHDOG_PID " + Quoted(pid));
  // Another process (a parent that forked us) may be the one the manager watches.
  if (*watchdog_pid == static_cast<unsigned long long>(::getpid())) watchdog_usec_ = *interval;
}

void ServiceNotifier::DaemonRunning() noexcept {
  if (!socket_.IsOpen()) return;
  // Only the daemon that completes the count sends: ready once.
  if (not_running_.fetch_sub(1) != 1) return;
  const std::lock_guard lock(mutex_);
  running_ms_ = rtl::WallClockMs();
  ready_pending_.store(true, std::memory_order_relaxed);
  Send({kRunning});
}

void ServiceNotifier::CycleCompleted(std::string_view text) noexcept {
  const bool watchdog = watchdog_usec_ != 0;
  if (!watchdog && !ready_pending_.load(std::memory_order_relaxed)) return;
  bool interval_too_short = false;
  {
    // Under the lock, so that no ping follows "STOPPING=1" or a failure
    // however the threads interleave; taken without contention, it costs no
    // system call.
    const std::lock_guard lock(mutex_);
    if (handler_threw_ || stopping_) return;
    if (watchdog && !interval_checked_) {
      // The first cycle shows the daemon's period. A watchdog interval no
      // longer than that fires between beats however well the daemon runs.
      interval_checked_ = true;
      const std::int64_t period_ms = rtl::WallClockMs() - running_ms_;
      interval_too_short = period_ms > 0 && static_cast<unsigned long long>(period_ms) * 1000 >= watchdog_usec_;
    }
    if (!watchdog) {
      Send({kRunning});  // only to say READY=1 again
    } else if (ready_pending_.load(std::memory_order_relaxed)) {
      Send({kPing, text});
    } else {
      SendPing(text);
    }
  }
  if (!interval_too_short) return;
  try {
    ReportError("WATCHDOG_USEC=" + std::to_string(watchdog_usec_) +
                " is at or below the heartbeat period: the service manager's watchdog fires between beats");
  } catch (...) {  // NOLINT(bugprone-empty-catch): a message that cannot be made is lost
  }
}

void ServiceNotifier::EventLogFailed(std::string_view message) noexcept {
  if (!socket_.IsOpen()) return;
  const std::lock_guard lock(mutex_);
  // A later cycle would measure more than one period.
  interval_checked_ = true;
  if (!handler_threw_ && !stopping_) Send({"STATUS=Event log failed: ", message});
}

void ServiceNotifier::HandlerThrew(bool shutting_down, std::string_view message) noexcept {
  if (!socket_.IsOpen()) return;
  const std::lock_guard lock(mutex_);
  handler_threw_ = true;
  Send({shutting_down ? "STATUS=Shutdown failed: " : "STATUS=Heartbeat failed: ", message});
}

void ServiceNotifier::Stopping() noexcept {
  if (!socket_.IsOpen()) return;
  const std::lock_guard lock(mutex_);
  if (stopping_) return;
  stopping_ = true;
  Send({"STOPPING=1"});
}

void ServiceNotifier::Send(std::initializer_list<std::string_view> parts) noexcept {
  // A READY=1 that a full socket refused goes again with every later
  // datagram until one gets through: without it the manager counts the
  // start as failed, however well the daemon runs.
  const bool ready = ready_pending_.load(std::memory_order_relaxed);
  Message sent;
  if (ready) sent.Append("READY=1\n");
  for (std::string_view part : parts) sent.Append(part);
  if (const int err = socket_.Send(sent.Text()).Errno(); err != 0) {
    ReportOnce(err, {});
  } else if (ready) {
    ready_pending_.store(false, std::memory_order_relaxed);
  }
}

void ServiceNotifier::SendPing(std::string_view text) noexcept {
  const std::size_t take = std::min(text.size(), ping_.size() - kPing.size());
  std::copy_n(text.begin(), take, ping_.begin() + static_cast<std::ptrdiff_t>(kPing.size()));
  if (const int err = socket_.Send({ping_.data(), kPing.size() + take}).Errno(); err != 0) ReportOnce(err, {});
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
