// Runs of two daemons, one and none, as real processes ended by real
// signals: which handlers run when a start fails, the exit status of a run
// in which no daemon runs, the bound on a worker that does not end, and
// which daemon each entry names. The daemons' behaviour comes from the
// environment (pair_daemon.h).
#include <gtest/gtest.h>
#include <signal.h>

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
// daemon's own entries included, is filed under "(run)". "beats" entries,
// whose number depends on timing, are left out.
using Filed = std::map<std::string, std::vector<std::string>>;

const std::string kNotEnded = "has not ended 10 s after the shutdown request; the process ends without it";

Filed FileEntries(const std::vector<EventEntry>& entries) {
  static const std::regex kStatus(R"(Daemon (.+) current status: (.+))");
  static const std::regex kAbout(R"(Daemon (.+) (refused to start|has not ended .+))");
  static const std::regex kNamed(R"(((?:Alpha|Beta|Solo) daemon): (.+))");
  Filed filed;
  std::smatch match;
  for (const EventEntry& entry : entries) {
    const std::string level = entry.level + " ";
    if (std::regex_match(entry.text, match, kStatus)) {
      filed[match[1]].push_back(match[2]);
    } else if (std::regex_match(entry.text, match, kAbout)) {
      filed[match[1]].push_back(level + match[2].str());
    } else if (std::regex_match(entry.text, match, kNamed)) {
      if (match[2] != "beats") filed[match[1]].push_back(level + match[2].str());
    } else if (entry.text != "beats" && !entry.text.starts_with("Time zone: ")) {
      filed["(run)"].push_back(level + entry.text);
    }
  }
  return filed;
}

struct RunCase {
  std::string name;
  const char* program;
  std::vector<std::string> environment;
  // SIGTERM goes once the event log holds each of these texts; none: the
  // run must end by itself.
  std::vector<std::string> signal_after;
  int status;
  Filed entries;
};

void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

class PairRunTest : public ::testing::TestWithParam<RunCase> {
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

  TempDir dir_;
};

TEST_P(PairRunTest, EndsWithTheStatusAndEntriesOfItsDaemonsOutcomes) {
  const RunCase& c = GetParam();
  ChildOptions options;
  options.directory = dir_.Path();
  options.environment = c.environment;
  ChildProcess run({c.program, "-r"}, options);
  if (!c.signal_after.empty()) {
    ASSERT_TRUE(WaitUntil([&] { return Holds(c.program, c.signal_after); }, 10s)) << EventLogText(c.program);
    EXPECT_FALSE(run.Wait(300ms).has_value()) << "the run must wait for a shutdown request";
    run.Signal(SIGTERM);
  }
  // A worker that does not end is given 10 s.
  const std::optional<int> status = run.Wait(30s);
  ASSERT_TRUE(status.has_value()) << "the run did not end\n" << EventLogText(c.program);
  EXPECT_EQ(*status, c.status) << run.Output();
  EXPECT_EQ(FileEntries(Entries(c.program)), c.entries) << EventLogText(c.program);
}

const char* const kPair = PAIR_DAEMONS_PATH;
const char* const kSolo = SOLO_DAEMONS_PATH;
const char* const kIdle = IDLE_DAEMONS_PATH;

const std::vector<std::string> kRan = {"Start Pending", "Info starts",     "Running", "Info executes",
                                       "Stop Pending",  "Info shuts down", "Stopped"};
const std::vector<std::string> kRefused = {"Start Pending", "Info starts", "Error refused to start", "Stopped"};
const std::vector<std::string> kThrew = {"Start Pending", "Info starts", "Error start failed on purpose", "Stopped"};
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
                {"PAIR_ALPHA=error"},
                {"Alpha daemon: sees an error", "Beta daemon: executes"},
                0,
                {{"Alpha daemon",
                  {"Start Pending", "Info starts", "Running", "Info executes", "Error sees an error", "Stop Pending",
                   "Info shuts down", "Stopped"}},
                 {"Beta daemon", kRan}}},
        RunCase{"BothRefuse",
                kPair,
                {"PAIR_ALPHA=refuse", "PAIR_BETA=refuse"},
                {},
                1,
                {{"Alpha daemon", kRefused}, {"Beta daemon", kRefused}, {"(run)", {kNoneRan}}}},
        RunCase{"OneThrowsOneRefuses",
                kPair,
                {"PAIR_ALPHA=throw", "PAIR_BETA=refuse"},
                {},
                1,
                {{"Alpha daemon", kThrew}, {"Beta daemon", kRefused}, {"(run)", {kNoneRan}}}},
        // The exit status is a handler's failure.
        RunCase{"OneThrowsBesideARunningOne",
                kPair,
                {"PAIR_ALPHA=throw"},
                {"Daemon Alpha daemon current status: Stopped", "Beta daemon: executes"},
                1,
                {{"Alpha daemon", kThrew}, {"Beta daemon", kRan}}},
        RunCase{"OneRefusesBesideARunningOne",
                kPair,
                {"PAIR_BETA=refuse"},
                {"Alpha daemon: executes", "Daemon Beta daemon current status: Stopped"},
                0,
                {{"Alpha daemon", kRan}, {"Beta daemon", kRefused}}},
        // The other daemon is shut down in order; the hung one is left.
        RunCase{"OneHangsInOnExecute",
                kPair,
                {"PAIR_ALPHA=hang"},
                {"Alpha daemon: executes", "Beta daemon: executes"},
                1,
                {{"Alpha daemon",
                  {"Start Pending", "Info starts", "Running", "Info executes", "Stop Pending", "Info shuts down",
                   "Stopped", "Error " + kNotEnded}},
                 {"Beta daemon", kRan}}},
        // A start that never ends holds back no other daemon's shutdown.
        RunCase{"OneHangsInOnStart",
                kPair,
                {"PAIR_ALPHA=hang-start"},
                {"Alpha daemon: starts", "Beta daemon: executes"},
                1,
                {{"Alpha daemon", {"Start Pending", "Info starts", "Error " + kNotEnded}}, {"Beta daemon", kRan}}},
        // One daemon: its entries are its texts alone.
        RunCase{"SoloRuns",
                kSolo,
                {"PAIR_SOLO=error"},
                {"executes"},
                0,
                {{"Solo daemon", {"Start Pending", "Running", "Stop Pending", "Stopped"}},
                 {"(run)", {"Info starts", "Info executes", "Error sees an error", "Info shuts down"}}}},
        RunCase{"SoloRefuses",
                kSolo,
                {"PAIR_SOLO=refuse"},
                {},
                1,
                {{"Solo daemon", {"Start Pending", "Error refused to start", "Stopped"}},
                 {"(run)", {"Info starts", kNoneRan}}}},
        // The course of a single daemon whose start threw: it waits, as it
        // is, for the request, and is shut down then.
        RunCase{"SoloThrows",
                kSolo,
                {"PAIR_SOLO=throw"},
                {"start failed on purpose"},
                1,
                {{"Solo daemon", {"Start Pending", "Stop Pending", "Stopped"}},
                 {"(run)", {"Info starts", "Error start failed on purpose", "Info shuts down"}}}},
        RunCase{"SoloHangs",
                kSolo,
                {"PAIR_SOLO=hang"},
                {"executes"},
                1,
                {{"Solo daemon", {"Start Pending", "Running", "Stop Pending", "Stopped", "Error " + kNotEnded}},
                 {"(run)", {"Info starts", "Info executes", "Info shuts down"}}}},
        RunCase{"NoneEnabled", kIdle, {}, {}, 1, {{"(run)", {"Error No daemon is running: no daemon is enabled"}}}}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return info.param.name; });

}  // namespace
