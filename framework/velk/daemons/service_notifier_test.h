// The fixture of service_notifier_test.cpp: the notifier's state machine,
// driven call by call in the test's process. Its datagrams go to a real
// socket bound in the test's folder, whose queue the test fills to make a
// send fail as a slow manager does, and its period is timed on a clock that
// the test moves. A case is a script of steps and what the manager and the
// event log then hold.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/event_lines.h"
#include "tests/support/manager_socket.h"
#include "tests/support/temp_dir.h"
#include "velk/daemons/service_notifier.h"

namespace velk::daemons::testing {

using velk::testing::ManagerSocket;

class TestClock final : public NotifierClock {
 public:
  std::int64_t NowMs() const noexcept override { return now_ms; }
  std::int64_t now_ms = 1'000'000;
};

// One call on the notifier, or one move of the test's own.
struct Step {
  enum class Kind { kRunning, kNotStarted, kCycle, kEnded, kThrew, kEventLogFailed, kStopping, kAdvance, kFill, kRead };
  Kind kind = Kind::kRead;
  std::size_t daemon = 0;  // the daemon by its number, for the slot that DaemonRunning gave it
  std::string text;        // a cycle's name or a cycle's text
  DaemonHandler handler = DaemonHandler::kExecute;
  std::int64_t ms = 0;
};

inline Step Of(Step::Kind kind, std::size_t daemon = 0, std::string text = {}) {
  Step step;
  step.kind = kind;
  step.daemon = daemon;
  step.text = std::move(text);
  return step;
}

inline Step Running(std::size_t daemon, const char* cycle_name) { return Of(Step::Kind::kRunning, daemon, cycle_name); }
inline Step NotStarted() { return Of(Step::Kind::kNotStarted); }
inline Step Cycle(std::size_t daemon, const char* text) { return Of(Step::Kind::kCycle, daemon, text); }
inline Step Ended(std::size_t daemon) { return Of(Step::Kind::kEnded, daemon); }
// handler of a daemon whose cycles are named cycle_name threw "Disk Full".
inline Step Threw(DaemonHandler handler, const char* cycle_name) {
  Step step = Of(Step::Kind::kThrew, 0, cycle_name);
  step.handler = handler;
  return step;
}
inline Step EventLogFailed() { return Of(Step::Kind::kEventLogFailed); }
inline Step Stopping() { return Of(Step::Kind::kStopping); }
inline Step Advance(std::int64_t ms) {
  Step step = Of(Step::Kind::kAdvance);
  step.ms = ms;
  return step;
}
// The manager's queue is full: the sends after this fail, until Read.
inline Step Fill() { return Of(Step::Kind::kFill); }
inline Step Read() { return Of(Step::Kind::kRead); }

inline constexpr char kReady[] = "READY=1\nSTATUS=Running";
inline constexpr char kStopping[] = "STOPPING=1";
inline constexpr char kRefused[] =
    "Unable to notify the service manager at \"<socket>\": Resource temporarily unavailable";
inline constexpr char kTooShort[] =
    "WATCHDOG_USEC=3000000 is at or below the heartbeat period: the service manager's watchdog fires between beats";

struct NotifierCase {
  const char* name;
  std::size_t daemons;
  const char* watchdog_usec;  // "" for none
  std::vector<Step> steps;
  std::vector<std::string> sent;    // every datagram, in order
  std::vector<std::string> errors;  // the Error entries; "<socket>" for the socket's name
};

inline void PrintTo(const NotifierCase& c, std::ostream* out) { *out << c.name; }

class NotifierTest : public ::testing::TestWithParam<NotifierCase> {
 protected:
  // The datagrams that reached the manager, the filler left out.
  void Read() {
    for (std::string& message : manager_.Drain()) {
      if (message != ManagerSocket::kFiller) sent_.push_back(std::move(message));
    }
  }

  void Play(ServiceNotifier& notifier, const Step& step) {
    switch (step.kind) {
      case Step::Kind::kRunning:
        slots_[step.daemon] = notifier.DaemonRunning(step.text);
        return;
      case Step::Kind::kNotStarted:
        return notifier.DaemonNotStarted();
      case Step::Kind::kCycle:
        return notifier.CycleCompleted(slots_.at(step.daemon), step.text);
      case Step::Kind::kEnded:
        return notifier.DaemonEnded(slots_.at(step.daemon));
      case Step::Kind::kThrew:
        return notifier.HandlerThrew(step.handler, step.text, "Disk Full");
      case Step::Kind::kEventLogFailed:
        return notifier.EventLogFailed("Disk Full");
      case Step::Kind::kStopping:
        return notifier.Stopping();
      case Step::Kind::kAdvance:
        clock_.now_ms += step.ms;
        return;
      case Step::Kind::kFill:
        ASSERT_TRUE(manager_.Fill());
        return;
      case Step::Kind::kRead:
        return Read();
    }
  }

  std::vector<std::string> Errors() const {
    std::vector<std::string> errors;
    for (const velk::testing::EventEntry& entry : velk::testing::ParseEventLog(velk::testing::ReadFile(log_path_))) {
      if (entry.level == "Error") errors.push_back(entry.text);
    }
    return errors;
  }

  velk::testing::TempDir dir_;
  ManagerSocket manager_{dir_, false};
  std::string log_path_ = dir_ / "velkd.log";
  TEventLog event_log_{"velkd", log_path_};
  TestClock clock_;
  std::map<std::size_t, std::size_t> slots_;
  std::vector<std::string> sent_;
};

}  // namespace velk::daemons::testing
