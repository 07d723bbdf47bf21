// Runs of two daemons, one and none, as real processes ended by real
// signals: which handlers run when a start fails, the exit status of a run
// in which no daemon runs, the bound on a handler that does not return, and
// which daemon each entry names. The daemons' behaviour comes from files in
// their folder (probe_daemon.h).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/event_lines.h"
#include "tests/support/reachable_program.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using velk::testing::ChildOptions;
using velk::testing::ChildProcess;
using velk::testing::EventEntry;
using velk::testing::TempDir;
using velk::testing::WaitUntil;

// The entries of a run, filed by the daemon that they name: status reports
// as the status alone, the framework's entries about a daemon ("Daemon
// <display name> refused to start") and the daemon's own named entries
// ("<display name>: text") as level and text. Everything else, a single
// daemon's own entries included, is filed under "(run)". Cycle entries,
// whose number depends on timing, are left out.
using Filed = std::map<std::string, std::vector<std::string>>;

const std::string kNotEnded = "has not ended 10 s after the shutdown request; the process ends without it";

Filed FileEntries(const std::vector<EventEntry>& entries) {
  static const std::regex kStatus(R"(Daemon (.+) current status: (.+))");
  static const std::regex kAbout(R"(Daemon (.+) (refused to start|has not ended .+))");
  static const std::regex kNamed(R"(((?:Alpha|Beta|Solo) daemon): (.+))");
  static const std::regex kCycle(R"((Alpha|Beta|Solo) cycle \d+)");
  Filed filed;
  std::smatch match;
  for (const EventEntry& entry : entries) {
    const std::string level = entry.level + " ";
    if (std::regex_match(entry.text, match, kStatus)) {
      filed[match[1]].push_back(match[2]);
    } else if (std::regex_match(entry.text, match, kAbout)) {
      filed[match[1]].push_back(level + match[2].str());
    } else if (std::regex_match(entry.text, match, kNamed)) {
      if (!std::regex_match(match[2].str(), kCycle)) filed[match[1]].push_back(level + match[2].str());
    } else if (!std::regex_match(entry.text, kCycle) && !entry.text.starts_with("Time zone: ")) {
      filed["(run)"].push_back(level + entry.text);
    }
  }
  return filed;
}

struct RunCase {
  std::string name;
  const char* program;
  std::vector<std::string> files;  // made in the run's folder before it starts
  // SIGTERM goes once the event log holds each of these texts; none: the
  // run must end by itself.
  std::vector<std::string> signal_after;
  int status;
  Filed entries;
};

void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

class ProbeRunTest : public ::testing::Test {
 protected:
  std::string EventLogText(const std::string& program) const {
    const std::string name = std::filesystem::path(program).filename();
    return velk::testing::ReadFile(dir_ / (name + ".log"));
  }

  std::vector<EventEntry> Entries(const std::string& program) const {
    return velk::testing::ParseEventLog(EventLogText(program), std::filesystem::path(program).filename());
  }

  bool Holds(const std::string& program, const std::vector<std::string>& texts) const {
    const std::vector<EventEntry> entries = Entries(program);
    for (const std::string& text : texts) {
      bool found = false;
      for (const EventEntry& entry : entries) found = found || entry.text == text;
      if (!found) return false;
    }
    return true;
  }

  // The entries of program whose text is text.
  std::size_t Count(const std::string& program, const std::string& text) const {
    const std::vector<EventEntry> entries = Entries(program);
    return static_cast<std::size_t>(
        std::count_if(entries.begin(), entries.end(), [&](const EventEntry& entry) { return entry.text == text; }));
  }

  TempDir dir_;
};

class PairRunTest : public ProbeRunTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(PairRunTest, EndsWithTheStatusAndEntriesOfItsDaemonsOutcomes) {
  const RunCase& c = GetParam();
  for (const std::string& file : c.files) velk::testing::WriteFile(dir_ / file, "");
  ChildOptions options;
  options.directory = dir_.Path();
  ChildProcess run({c.program, "-r"}, options);
  if (!c.signal_after.empty()) {
    ASSERT_TRUE(WaitUntil([&] { return Holds(c.program, c.signal_after); }, 10s)) << EventLogText(c.program);
    EXPECT_FALSE(run.Wait(300ms).has_value()) << "the run must wait for a shutdown request";
    run.Signal(SIGTERM);
  }
  // A handler that does not return is given 10 s.
  const std::optional<int> status = run.Wait(30s);
  ASSERT_TRUE(status.has_value()) << "the run did not end\n" << EventLogText(c.program);
  EXPECT_EQ(*status, c.status) << run.Output();
  EXPECT_EQ(FileEntries(Entries(c.program)), c.entries) << EventLogText(c.program);
}

const char* const kPair = PAIR_PROBE_PATH;
const char* const kSolo = SOLO_PROBE_PATH;
const char* const kIdle = IDLE_PROBE_PATH;
const char* const kDoze = DOZE_PROBE_PATH;

const std::vector<std::string> kRan = {"Start Pending", "Info starts",     "Running", "Info executes",
                                       "Stop Pending",  "Info shuts down", "Stopped"};
const std::vector<std::string> kRefused = {"Start Pending", "Info starts", "Error refused to start", "Stopped"};
std::vector<std::string> Threw(const std::string& name) {
  return {"Start Pending", "Info starts", "Error " + name + " could not start", "Stopped"};
}
const std::string kNoneRan = "Error No daemon is running: every daemon failed to start";

INSTANTIATE_TEST_SUITE_P(
    Runs, PairRunTest,
    ::testing::Values(
        RunCase{"BothRun",
                kPair,
                {},
                {"Alpha daemon: executes", "Beta daemon: executes"},
                0,
                {{"Alpha daemon", kRan}, {"Beta daemon", kRan}}},
        RunCase{"AnErrorEntryIsNamedAndFailsNothing",
                kPair,
                {"Alpha.error"},
                {"Alpha daemon: sees an error", "Beta daemon: executes"},
                0,
                {{"Alpha daemon",
                  {"Start Pending", "Info starts", "Running", "Info executes", "Error sees an error", "Stop Pending",
                   "Info shuts down", "Stopped"}},
                 {"Beta daemon", kRan}}},
        RunCase{"BothRefuse",
                kPair,
                {"Alpha.refuse", "Beta.refuse"},
                {},
                1,
                {{"Alpha daemon", kRefused}, {"Beta daemon", kRefused}, {"(run)", {kNoneRan}}}},
        RunCase{"OneThrowsOneRefuses",
                kPair,
                {"Alpha.start-throw", "Beta.refuse"},
                {},
                1,
                {{"Alpha daemon", Threw("Alpha")}, {"Beta daemon", kRefused}, {"(run)", {kNoneRan}}}},
        // The exit status is a handler's failure.
        RunCase{"OneThrowsBesideARunningOne",
                kPair,
                {"Alpha.start-throw"},
                {"Daemon Alpha daemon current status: Stopped", "Beta daemon: executes"},
                1,
                {{"Alpha daemon", Threw("Alpha")}, {"Beta daemon", kRan}}},
        RunCase{"OneRefusesBesideARunningOne",
                kPair,
                {"Beta.refuse"},
                {"Alpha daemon: executes", "Daemon Beta daemon current status: Stopped"},
                0,
                {{"Alpha daemon", kRan}, {"Beta daemon", kRefused}}},
        // The other daemon is shut down in order; the hung one is left.
        RunCase{"OneHangsInOnExecute",
                kPair,
                {"Alpha.stall"},
                {"Alpha daemon: executes", "Beta daemon: executes"},
                1,
                {{"Alpha daemon",
                  {"Start Pending", "Info starts", "Running", "Info executes", "Stop Pending", "Info shuts down",
                   "Stopped", "Error " + kNotEnded}},
                 {"Beta daemon", kRan}}},
        // An OnShutDown that never returns is bounded like the other
        // handlers. The shutdown began for both, and Beta's OnShutDown
        // waits behind Alpha's.
        RunCase{"OneHangsInOnShutDown",
                kPair,
                {"Alpha.shutdown-hang"},
                {"Alpha daemon: executes", "Beta daemon: executes"},
                1,
                {{"Alpha daemon",
                  {"Start Pending", "Info starts", "Running", "Info executes", "Stop Pending", "Info shuts down",
                   "Error " + kNotEnded}},
                 {"Beta daemon", {"Start Pending", "Info starts", "Running", "Info executes", "Stop Pending"}}}},
        // A start that never ends holds back no other daemon's shutdown.
        RunCase{"OneHangsInOnStart",
                kPair,
                {"Alpha.hold"},
                {"Alpha daemon: starts", "Beta daemon: executes"},
                1,
                {{"Alpha daemon", {"Start Pending", "Info starts", "Error " + kNotEnded}}, {"Beta daemon", kRan}}},
        // One daemon: its entries are its texts alone.
        RunCase{"SoloRuns",
                kSolo,
                {"Solo.error"},
                {"executes"},
                0,
                {{"Solo daemon", {"Start Pending", "Running", "Stop Pending", "Stopped"}},
                 {"(run)", {"Info starts", "Info executes", "Error sees an error", "Info shuts down"}}}},
        RunCase{"SoloRefuses",
                kSolo,
                {"Solo.refuse"},
                {},
                1,
                {{"Solo daemon", {"Start Pending", "Error refused to start", "Stopped"}},
                 {"(run)", {"Info starts", kNoneRan}}}},
        // The course of a single daemon whose start threw: it waits, as it
        // is, for the request, and is shut down then.
        RunCase{"SoloThrows",
                kSolo,
                {"Solo.start-throw"},
                {"Solo could not start"},
                1,
                {{"Solo daemon", {"Start Pending", "Stop Pending", "Stopped"}},
                 {"(run)", {"Info starts", "Error Solo could not start", "Info shuts down"}}}},
        RunCase{"SoloHangs",
                kSolo,
                {"Solo.stall"},
                {"executes"},
                1,
                {{"Solo daemon", {"Start Pending", "Running", "Stop Pending", "Stopped", "Error " + kNotEnded}},
                 {"(run)", {"Info starts", "Info executes", "Info shuts down"}}}},
        RunCase{"SoloHangsInOnShutDown",
                kSolo,
                {"Solo.shutdown-hang"},
                {"executes"},
                1,
                {{"Solo daemon", {"Start Pending", "Running", "Stop Pending", "Error " + kNotEnded}},
                 {"(run)", {"Info starts", "Info executes", "Info shuts down"}}}},
        RunCase{"NoneEnabled", kIdle, {}, {}, 1, {{"(run)", {"Error No daemon is running: no daemon is enabled"}}}}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return info.param.name; });

// The bound counts from the first request: a second one while OnShutDown
// hangs neither starts another pass nor moves the end of the run.
TEST_F(ProbeRunTest, ASecondRequestChangesNothingWhileOnShutDownHangs) {
  velk::testing::WriteFile(dir_ / "Solo.shutdown-hang", "");
  ChildOptions options;
  options.directory = dir_.Path();
  ChildProcess run({kSolo, "-r"}, options);
  ASSERT_TRUE(WaitUntil([&] { return Holds(kSolo, {"executes"}); }, 10s)) << EventLogText(kSolo);
  run.Signal(SIGTERM);
  const auto first = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitUntil([&] { return Holds(kSolo, {"shuts down"}); }, 5s)) << EventLogText(kSolo);
  EXPECT_FALSE(run.Wait(4s).has_value()) << "the run ended before the bound";
  run.Signal(SIGTERM);
  const std::optional<int> status = run.Wait(20s);
  const auto took = std::chrono::steady_clock::now() - first;
  ASSERT_TRUE(status.has_value()) << "the run did not end\n" << EventLogText(kSolo);
  EXPECT_EQ(*status, 1);
  // 10 s from the first request; 14 s and more from the second.
  EXPECT_GE(took, 9500ms);
  EXPECT_LT(took, 13s);
  EXPECT_EQ(Count(kSolo, "shuts down"), 1U) << EventLogText(kSolo);
  EXPECT_EQ(Count(kSolo, "Daemon Solo daemon " + kNotEnded), 1U) << EventLogText(kSolo);
}

// A cycle that waits by WaitFor ends with the shutdown's beginning, not at
// the end of its 15 s, which would pass the shutdown's bound: the run ends
// in order, at once, with exit status 0.
TEST_F(ProbeRunTest, AWaitThatTheShutdownEndsStopsALongCycleAtOnce) {
  ChildOptions options;
  options.directory = dir_.Path();
  ChildProcess run({kDoze, "-r"}, options);
  ASSERT_TRUE(WaitUntil([&] { return Holds(kDoze, {"executes"}); }, 10s)) << EventLogText(kDoze);
  EXPECT_FALSE(run.Wait(300ms).has_value()) << "the run must wait for a shutdown request";
  run.Signal(SIGTERM);
  const auto requested = std::chrono::steady_clock::now();
  const std::optional<int> status = run.Wait(20s);
  const auto took = std::chrono::steady_clock::now() - requested;
  ASSERT_TRUE(status.has_value()) << "the run did not end\n" << EventLogText(kDoze);
  EXPECT_EQ(*status, 0) << EventLogText(kDoze);
  // Well under the 10 s of the bound, on a loaded machine.
  EXPECT_LT(took, 3s);
  EXPECT_EQ(FileEntries(Entries(kDoze)),
            (Filed{{"Doze daemon", {"Start Pending", "Running", "Stop Pending", "Stopped"}},
                   {"(run)", {"Info starts", "Info executes", "Info shuts down"}}}))
      << EventLogText(kDoze);
}

// A worker that cannot be created ends the command with that failure, once
// the daemons started before it are shut down in order: none is left
// running, which would keep the process from ever ending. The task limit
// (RLIMIT_NPROC) of a user of the run's own makes the fault, and each limit
// in turn lets one more worker start, until both run.
TEST_F(ProbeRunTest, AWorkerThatCannotBeCreatedEndsTheRunInOrder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run as a user of its own under a task limit";
  const auto user = static_cast<uid_t>(1'000'000'000 + ::getpid());
  const velk::testing::ReachableProgram program(kPair);
  const std::vector<std::string> kNotStarted = {"Start Pending", "Stopped"};
  bool one_started = false;
  // One task is the program's main thread: the limit counts from there.
  for (long limit = 2; limit <= 8; ++limit) {
    SCOPED_TRACE("at most " + std::to_string(limit) + " tasks");
    std::filesystem::remove(dir_ / "velkd.log");
    ChildOptions options;
    options.directory = dir_.Path();
    options.user = user;
    options.processes = limit;
    ChildProcess run({program.Path(), "-r"}, options);
    std::optional<int> status;
    ASSERT_TRUE(WaitUntil(
        [&] {
          status = run.Wait(0ms);
          return status.has_value() || Holds(program.Path(), {"Alpha daemon: executes", "Beta daemon: executes"});
        },
        20s))
        << "the run neither ended nor ran both daemons\n"
        << EventLogText(program.Path());
    if (!status) {
      run.Signal(SIGTERM);
      EXPECT_EQ(run.Wait(20s), 0) << EventLogText(program.Path());
      break;
    }
    EXPECT_EQ(*status, 1) << run.Output();
    EXPECT_NE(run.Output().find("Failed to create thread"), std::string::npos) << run.Output();
    Filed filed = FileEntries(Entries(program.Path()));
    for (const char* daemon : {"Alpha daemon", "Beta daemon"}) {
      const std::vector<std::string>& course = filed[daemon];
      if (course == kNotStarted) continue;
      one_started = true;
      ASSERT_GE(course.size(), 5U) << daemon << "\n" << EventLogText(program.Path());
      EXPECT_EQ(course[1], "Info starts") << daemon;
      EXPECT_EQ(std::vector(course.end() - 3, course.end()),
                (std::vector<std::string>{"Stop Pending", "Info shuts down", "Stopped"}))
          << daemon << "\n"
          << EventLogText(program.Path());
    }
  }
  EXPECT_TRUE(one_started) << "no limit let one worker start and not the other";
}

}  // namespace
