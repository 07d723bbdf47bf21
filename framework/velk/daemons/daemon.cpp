/*
 * Links a daemon's handlers to the event log and to its run. A handler's entry passes through
 * WriteOwnEntry to WriteEntry, which picks the plain or the named form, and a false answer goes on
 * to the run as a lost entry. Waits and cycle closes are handed to the run. Attach has to come
 * before SetStatus, which reads the definition through a pointer that is null until then.
 */
#include "velk/daemons/daemon.h"

#include <algorithm>
#include <array>
#include <string>

#include "velk/components/published.h"
#include "velk/daemons/daemon_run.h"
#include "velk/rtl/exception.h"

namespace velk::daemons {

using namespace components;  // NOLINT(google-build-using-namespace): table builders

std::string_view StatusName(TCurrentStatus status) noexcept {
  // In the order of TCurrentStatus, whose value is the index: csRunning is 3 and gives "Running".
  // The index is not checked, so a new status needs its name at the same position.
  static constexpr std::string_view kNames[] = {
      "Stopped", "Start Pending", "Stop Pending", "Running", "Continue Pending", "Pause Pending", "Paused",
  };
  return kNames[static_cast<std::size_t>(status)];
}

const ClassInfo& TCustomDaemon::StaticClass() {
  static const ClassInfo kClass{"TCustomDaemon", &TDataModule::StaticClass(), {}, {}};
  return kClass;
}

const ClassInfo& TDaemon::StaticClass() {
  // The fields are protected members of TCustomDaemon, and C++ lets a derived class form pointers
  // to them only through its own name, hence &TDaemon:: throughout.
  static const PropertyInfo kProperties[] = {
      EventProperty<&TDaemon::on_start_>("OnStart"),
      EventProperty<&TDaemon::on_stop_>("OnStop"),
      EventProperty<&TDaemon::on_pause_>("OnPause"),
      EventProperty<&TDaemon::on_continue_>("OnContinue"),
      EventProperty<&TDaemon::on_shut_down_>("OnShutDown"),
      EventProperty<&TDaemon::on_execute_>("OnExecute"),
      EventProperty<&TDaemon::on_control_code_>("OnControlCode"),
      EventProperty<&TDaemon::before_install_>("BeforeInstall"),
      EventProperty<&TDaemon::after_install_>("AfterInstall"),
      EventProperty<&TDaemon::before_uninstall_>("BeforeUnInstall"),
      EventProperty<&TDaemon::after_uninstall_>("AfterUnInstall"),
  };
  static const ClassInfo kClass{"TDaemon", &TCustomDaemon::StaticClass(), kProperties, {}};
  return kClass;
}

TEventLog& TCustomDaemon::UnattachedLog() {
  // Made at the first daemon's construction, without an allocation: a run
  // allocates no more for it.
  static TEventLog log(TEventLog::WithoutFile{
      "No event log is attached to the daemon: outside a run, call AttachEventLog with one first"});
  return log;
}

void TCustomDaemon::Attach(const TDaemonDef& definition, TEventLog& event_log, bool named_entries) noexcept {
  definition_ = &definition;
  event_log_ = &event_log;
  named_entries_ = named_entries;
}

bool TCustomDaemon::WriteEntry(EventLevel level, std::string_view text) {
  // Only Attach sets the flag, together with the definition, so the named path never meets a null
  // definition.
  if (!named_entries_) return event_log_->Log(level, text);
  return WriteNamedEntry(level, text);
}

bool TCustomDaemon::WriteNamedEntry(EventLevel level, std::string_view text) {
  // "<display name>: <text>", on the stack unless it is long.
  static constexpr std::string_view kSeparator = ": ";
  const std::string& name = definition_->DisplayName();
  std::array<char, 512> buffer;  // NOLINT(cppcoreguidelines-pro-type-member-init): written before read
  const std::size_t size = name.size() + kSeparator.size() + text.size();
  std::string long_entry;
  char* out = buffer.data();
  // A name of 5 bytes and a text of 6 make 5 + 2 + 6 = 13 and stay on the stack; 512 bytes still
  // fit, 513 go to the string.
  if (size > buffer.size()) {
    long_entry.resize(size);
    out = long_entry.data();
  }
  char* end = std::copy(name.begin(), name.end(), out);
  end = std::copy(kSeparator.begin(), kSeparator.end(), end);
  std::copy(text.begin(), text.end(), end);
  return event_log_->Log(level, {out, size});
}

bool TCustomDaemon::LogMessage(std::string_view text) { return WriteOwnEntry(EventLevel::kInfo, text); }

bool TCustomDaemon::LogError(std::string_view text) { return WriteOwnEntry(EventLevel::kError, text); }

bool TCustomDaemon::WriteOwnEntry(EventLevel level, std::string_view text) {
  // Only a false answer counts as a lost entry: an exception from the log leaves here before
  // EntryLost and ends the handler unless it catches it.
  const bool written = WriteEntry(level, text);
  if (!written) EntryLost();
  return written;
}

void TCustomDaemon::EntryLost() noexcept {
  if (run_ != nullptr) run_->EntryLost();
}

bool TCustomDaemon::WaitFor(std::chrono::milliseconds time) noexcept { return run_ != nullptr && run_->WaitFor(time); }

void TCustomDaemon::CloseCycle(std::string_view status_text) noexcept {
  // The status is read at the moment of the close, so a daemon that became csStopPending during
  // its cycle passes false and no ping follows.
  if (run_ != nullptr) run_->CloseCycle(status_text, Status() == TCurrentStatus::csRunning);
}

void TCustomDaemon::SetStatus(TCurrentStatus status) {
  // Stored before the report is built: if the log throws, the new status already stands. The
  // release pairs with the acquire in Status().
  status_.store(status, std::memory_order_release);
  event_log_->StatusChange("Daemon " + definition_->DisplayName() +
                           " current status: " + std::string(StatusName(status)));
}

void TCustomDaemon::ReportHandlerException(const char* message) noexcept {
  try {
    // Goes to WriteEntry and not WriteOwnEntry, so a failure to write this report is not counted
    // as a lost entry of a cycle.
    WriteEntry(EventLevel::kError, message);
  } catch (...) {  // NOLINT(bugprone-empty-catch): without an event log nobody can be told
  }
}

bool TCustomDaemon::ReportError(std::string_view text) noexcept {
  try {
    return event_log_->Error(text);
  } catch (...) {
    return false;  // the event log cannot be opened: the caller may say it elsewhere
  }
}

}  // namespace velk::daemons
