// velkd as a user runs it: commands, a run ended by a signal and the local
// time of its lines.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/param_name.h"
#include "tests/support/tzif_builder.h"
#include "tests/support/velkd_harness.h"
#include "velk/rtl/time/local_time.h"

namespace velk::testing {
namespace {

std::string HelpText() {
  const std::string path = std::filesystem::canonical(VELKD_PATH).string();
  return "Usage: " + path +
         " [command]\n"
         "Where command is one of the following:\n"
         "  -i --install   To install the program as a service\n"
         "  -u --uninstall To uninstall the service\n"
         "  -r --run       To run the service\n";
}

struct CommandCase {
  std::vector<std::string> parameters;
  bool prints_help;
};

void PrintTo(const CommandCase& c, std::ostream* out) { *out << ::testing::PrintToString(c.parameters); }

class CommandTest : public VelkdTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandTest, CompletesAtOnceAndLeavesAnEmptyLogFile) {
  WriteFile(dir_ / "velklog.txt", "from an earlier run\n");
  auto velkd = Start(GetParam().parameters);
  ASSERT_EQ(velkd->Wait(5s), 0);
  EXPECT_EQ(velkd->Output(), GetParam().prints_help ? HelpText() : "");
  EXPECT_EQ(ReadFile(dir_ / "velklog.txt"), "");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "velkd.log"));
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandTest,
                         ::testing::Values(CommandCase{{}, true}, CommandCase{{"-h"}, true}, CommandCase{{"-R"}, true},
                                           CommandCase{{"-rb"}, true}, CommandCase{{"/run"}, true},
                                           CommandCase{{"-b"}, true}, CommandCase{{"-i"}, false},
                                           CommandCase{{"/INSTALL"}, false}, CommandCase{{"--uninstall"}, false},
                                           CommandCase{{"-r", "-i"}, false}),
                         velk::testing::PrintedParamName{});

TEST_F(VelkdTest, SignalsDuringHelpDoNotEndItEarly) {
  // Standard output is a pipe filled to the brim, so the help text blocks in
  // its write while the signals arrive.
  ChildOptions options;
  options.fill_stdout = true;
  auto velkd = Start({"-h"}, options);
  ASSERT_TRUE(WaitUntil([&] { return BlockedWritingStdout(velkd->Pid()); }, 5s)) << "the help never blocked";
  std::uint64_t sent = 0;
  for (int signal : {SIGTERM, SIGINT, SIGQUIT}) {
    velkd->Signal(signal);
    sent |= std::uint64_t{1} << (signal - 1);
  }
  // Blocked from the start, they wait in the kernel while the write sleeps.
  ASSERT_TRUE(WaitUntil([&] { return (PendingSignals(velkd->Pid()) & sent) == sent; }, 5s)) << "signals not pending";
  std::optional<int> status;
  ASSERT_TRUE(WaitUntil(
      [&] {
        velkd->Output();  // drains the pipe
        status = velkd->Wait(1ms);
        return status.has_value();
      },
      5s));
  EXPECT_EQ(*status, 0);
  EXPECT_TRUE(velkd->Output().ends_with(HelpText()));
}

class SignalTest : public VelkdTest, public ::testing::WithParamInterface<int> {};

TEST_P(SignalTest, ARunEndsWithShutdownAndStatusZero) {
  auto velkd = StartRun(2);
  velkd->Signal(GetParam());
  ASSERT_EQ(velkd->Wait(5s), 0);

  const std::vector<std::string> lines = LogLines();
  ASSERT_GE(lines.size(), 4U);
  EXPECT_EQ(lines.front(), "Start");
  const auto shutdown = std::find(lines.begin(), lines.end(), "Shutdown");
  ASSERT_NE(shutdown, lines.end());
  EXPECT_LE(lines.end() - shutdown, 2) << "at most one heartbeat after Shutdown";
  for (auto it = lines.begin() + 1; it != lines.end(); ++it) {
    if (it != shutdown) {
      EXPECT_TRUE(std::regex_match(*it, kTimestampLine)) << *it;
    }
  }

  const std::vector<EventEntry> entries = EventEntries();
  std::vector<std::string> statuses;
  for (const EventEntry& entry : entries) {
    EXPECT_EQ(entry.level, "Info");
    if (entry.text.starts_with("Daemon TDaemon1 current status: ")) statuses.push_back(entry.text.substr(32));
  }
  EXPECT_EQ(statuses, (std::vector<std::string>{"Start Pending", "Running", "Stop Pending", "Stopped"}));
  ASSERT_GE(entries.size(), 6U);
  EXPECT_TRUE(std::regex_match(entries[2].text, kTimestampLine)) << entries[2].text;
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest, ::testing::Values(SIGTERM, SIGINT, SIGQUIT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

// Cuts velklog.txt and velkd.log to nothing while velkd holds them open.
using CutFiles = void (*)(const TempDir& dir);

void TruncateBoth(const TempDir& dir) {
  ASSERT_EQ(::truncate((dir / "velklog.txt").c_str(), 0), 0);
  ASSERT_EQ(::truncate((dir / "velkd.log").c_str(), 0), 0);
}

// The real logrotate, forced, with the shipped file pointed at this folder,
// and run as the test's own user: the package's user velkd, which the file
// names, need not exist here.
void RotateWithShippedConfig(const TempDir& dir) {
  const std::string logrotate = "/usr/sbin/logrotate";
  if (!std::filesystem::exists(logrotate)) GTEST_SKIP() << "logrotate is not installed";
  std::string config = ReadFile(VELK_SOURCE_DIR "/contrib/logrotate/velkd");
  for (std::size_t at; (at = config.find("/var/log/velkd/")) != std::string::npos;) {
    config.replace(at, std::string("/var/log/velkd/").size(), dir.Path() + "/");
  }
  const std::string su_line = "    su velkd adm\n";
  const std::size_t su_at = config.find(su_line);
  ASSERT_NE(su_at, std::string::npos) << "the shipped file has no su line:\n" << config;
  config.erase(su_at, su_line.size());
  WriteFile(dir / "logrotate.conf", config);
  // logrotate refuses a folder that others may write to; the state folder
  // that systemd makes is 0755 as well.
  std::filesystem::permissions(dir.Path(), std::filesystem::perms(0755));
  ChildProcess rotate({logrotate, "-f", "-s", dir / "logrotate.state", dir / "logrotate.conf"});
  ASSERT_EQ(rotate.Wait(10s), 0) << rotate.Output();
  ASSERT_TRUE(std::filesystem::exists(dir / "velklog.txt.1"));
  ASSERT_TRUE(std::filesystem::exists(dir / "velkd.log.1"));
}

class RotationTest : public VelkdTest, public ::testing::WithParamInterface<CutFiles> {};

// Log rotation by copytruncate: the next line must land at the new end of
// each file, not at the old offset behind a hole of zero bytes.
TEST_P(RotationTest, CuttingTheFilesDuringARunLeavesNoHole) {
  auto velkd = StartRun(2);
  GetParam()(dir_);
  if (HasFatalFailure() || IsSkipped()) return;
  // Two beats after the cut, each shown in both files. The bound only
  // catches a daemon that stopped: a loaded machine (logrotate and a
  // sanitizer build) can delay the beats by seconds.
  const auto beats_after_cut = [&] {
    const std::regex beat_entry(".*Info\\] " + kTimestampPattern);
    int entries = 0;
    for (const std::string& line : Lines(ReadFile(dir_ / "velkd.log"))) {
      entries += std::regex_match(line, beat_entry) ? 1 : 0;
    }
    return HeartbeatLines() >= 2 && entries >= 2;
  };
  ASSERT_TRUE(WaitUntil(beats_after_cut, 30s)) << "no heartbeat after the cut";
  velkd->Signal(SIGTERM);
  ASSERT_EQ(velkd->Wait(5s), 0);

  for (const char* name : {"velklog.txt", "velkd.log"}) {
    const std::string content = ReadFile(dir_ / name);
    EXPECT_EQ(content.find('\0'), std::string::npos) << name << " holds a zero byte";
    EXPECT_TRUE(content.ends_with('\n')) << name;
  }
  for (const std::string& line : LogLines()) {
    EXPECT_TRUE(line != "Start" && std::regex_match(line, kLogLine)) << line;
  }
  // Every event log line parses as a whole entry, the shutdown's among them.
  const std::vector<EventEntry> entries = EventEntries();
  EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const EventEntry& entry) {
    return entry.text == "Daemon TDaemon1 current status: Stopped";
  }));
}

INSTANTIATE_TEST_SUITE_P(Cuts, RotationTest, ::testing::Values(&TruncateBoth, &RotateWithShippedConfig),
                         [](const ::testing::TestParamInfo<CutFiles>& info) {
                           return info.param == &TruncateBoth ? "Truncate" : "Logrotate";
                         });

TEST_F(VelkdTest, TheFirstHeartbeatComesAboutOneSecondAfterRunning) {
  auto velkd = StartRun(1);
  velkd->Signal(SIGTERM);
  ASSERT_EQ(velkd->Wait(5s), 0);
  const std::vector<EventEntry> entries = EventEntries();
  ASSERT_GE(entries.size(), 3U);
  ASSERT_EQ(entries[1].text, "Daemon TDaemon1 current status: Running");
  const long gap = DayDifference(StampMs(entries[2].stamp), StampMs(entries[1].stamp));
  EXPECT_GE(gap, 1000);
  EXPECT_LT(gap, 1500);
}

// The names of process pid's threads, the main thread's first.
std::vector<std::string> ThreadNames(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task/";
  std::vector<std::string> names{ReadFile(tasks + std::to_string(pid) + "/comm")};
  for (const auto& task : std::filesystem::directory_iterator(tasks)) {
    if (task.path().filename() != std::to_string(pid)) names.push_back(ReadFile(task.path() / "comm"));
  }
  return names;
}

// The main thread keeps the executable's name, which ps and pidof read as
// the process's; the worker carries its daemon's. A sanitizer's own threads
// keep the process's name.
TEST_F(VelkdTest, TheWorkerIsNamedAfterItsDaemon) {
  auto velkd = StartRun(1);
  const std::vector<std::string> names = ThreadNames(velkd->Pid());
  velkd->Signal(SIGTERM);
  ASSERT_EQ(velkd->Wait(5s), 0);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "velkd\n");
  EXPECT_EQ(std::count(names.begin(), names.end(), "Daemon1\n"), 1) << ::testing::PrintToString(names);
  EXPECT_EQ(std::count(names.begin(), names.end(), "velkd\n") + 1, static_cast<long>(names.size()))
      << ::testing::PrintToString(names);
}

TEST_F(VelkdTest, ASecondRequestBeforeTheWorkerEndsWritesASecondShutdown) {
  auto velkd = StartRun(1);
  velkd->Signal(SIGTERM);
  ASSERT_TRUE(WaitUntil([&] { return LogLines().back() == "Shutdown"; }, 2s));
  velkd->Signal(SIGINT);
  ASSERT_EQ(velkd->Wait(5s), 0);
  const std::vector<std::string> lines = LogLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Shutdown"), 2) << ReadFile(dir_ / "velklog.txt");
}

// A zone file whose only transition, to one hour ahead, is `ahead` seconds away.
std::string ZoneJumpingAhead(std::time_t ahead) {
  return BuildTzif({.transitions = {{std::time(nullptr) + ahead, 1}}, .types = {{0, false}, {3600, true}}});
}

TEST_F(VelkdTest, AnOffsetChangeDuringTheRunIsFollowed) {
  // The zone named by /etc/timezone is looked up under TZDIR.
  const std::string zones = dir_ / "zones";
  const std::optional<std::string> zone_file = SystemZoneFileUnder(zones);
  if (!zone_file) GTEST_SKIP() << "/etc/timezone names no relative zone that /etc/localtime agrees with";
  WriteFile(*zone_file, ZoneJumpingAhead(3));

  ChildOptions options;
  options.environment = {"TZDIR=" + zones};
  const long start_utc = UtcMsOfDay();
  auto velkd = Start({"-r"}, options);
  ASSERT_TRUE(WaitUntil([&] { return HeartbeatLines() >= 6; }, 10s));
  velkd->Signal(SIGTERM);
  ASSERT_EQ(velkd->Wait(5s), 0);

  // Before the change the entries are in UTC, after it one hour ahead.
  const long end_utc = UtcMsOfDay();
  const std::vector<EventEntry> entries = EventEntries();
  ASSERT_GE(entries.size(), 8U);
  EXPECT_LT(std::abs(DayDifference(StampMs(entries.front().stamp), start_utc)), 2000) << entries.front().stamp;
  EXPECT_LT(std::abs(DayDifference(StampMs(entries.back().stamp), end_utc + 3'600'000)), 2000) << entries.back().stamp;
}

}  // namespace
}  // namespace velk::testing
