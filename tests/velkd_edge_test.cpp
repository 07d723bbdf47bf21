// velkd at the edges that real hosts produce: shutdown requests during
// start-up, a stop during the shutdown, logs that are FIFOs or devices, writes that raise signals,
// closed standard descriptors and zone files that are not regular files.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <string>
#include <thread>

#include "tests/support/fifo.h"
#include "tests/support/velkd_harness.h"

namespace velk::testing {
namespace {

// A run that a request ended in order: "Start", one "Shutdown", and the
// statuses with or without csRunning, but never csRunning after csStopped.
void ExpectEndedInOrder(const std::string& log_text, const std::string& event_log_text) {
  const std::vector<std::string> lines = Lines(log_text);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "Start");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Shutdown"), 1) << log_text;
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, kLogLine)) << line;
  const std::vector<std::string> statuses = StatusesOf(ParseEventLog(event_log_text));
  const std::vector<std::string> ran{"Start Pending", "Running", "Stop Pending", "Stopped"};
  const std::vector<std::string> stopped_first{"Start Pending", "Stop Pending", "Stopped"};
  EXPECT_TRUE(statuses == ran || statuses == stopped_first) << ::testing::PrintToString(statuses);
}

TEST_F(VelkdTest, ARequestWhileStartUpIsHeldUpEndsTheRunInOrder) {
  // velklog.txt exists once the signals are blocked. Stopped then, velkd
  // takes the request only after it has gone on, so the request is pending
  // as the run begins, or as OnStart runs. Whether the worker reports
  // csRunning before the main thread takes it is a race; both are in order.
  auto velkd = Start({"-r"});
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(dir_ / "velklog.txt"); }, 5s));
  velkd->Signal(SIGSTOP);
  velkd->Signal(SIGTERM);
  velkd->Signal(SIGCONT);
  const std::optional<int> status = velkd->Wait(5s);
  ASSERT_TRUE(status.has_value()) << "still running after: " << ReadFile(dir_ / "velklog.txt");
  EXPECT_EQ(*status, 0);
  ExpectEndedInOrder(ReadFile(dir_ / "velklog.txt"), ReadFile(dir_ / "velkd.log"));
}

// The state that /proc/<pid>/stat gives process pid: 'T' while it is stopped.
char ProcessState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const std::size_t end = text.rfind(')');
  return end != std::string::npos && end + 2 < text.size() ? text[end + 2] : '?';
}

// Ctrl-C, then a stop 50 ms later, and the process continued 10.5 s later,
// past the shutdown's bound: the time stopped does not count against it, so
// velkd is not cut short. SIGSTOP stands for Ctrl-Z's SIGTSTP, which the
// kernel drops for a process group without a controlling shell, as a
// test's may be. The worker finishes its beat once it goes on, and
// the run ends in order with every line whole, that beat's in both files.
TEST_F(VelkdTest, AStopDuringTheShutdownDoesNotCutItShort) {
  auto velkd = StartRun(1);
  velkd->Signal(SIGINT);
  std::this_thread::sleep_for(50ms);
  velkd->Signal(SIGSTOP);
  ASSERT_TRUE(WaitUntil([&] { return ProcessState(velkd->Pid()) == 'T'; }, 5s)) << "not stopped";
  std::this_thread::sleep_for(10500ms);
  velkd->Signal(SIGCONT);
  const std::optional<int> status = velkd->Wait(5s);
  ASSERT_TRUE(status.has_value()) << "still running after: " << ReadFile(dir_ / "velklog.txt");
  EXPECT_EQ(*status, 0) << ReadFile(dir_ / "velkd.log");
  const std::string log_text = ReadFile(dir_ / "velklog.txt");
  const std::string event_log_text = ReadFile(dir_ / "velkd.log");
  ExpectEndedInOrder(log_text, event_log_text);
  const std::vector<std::string> lines = Lines(log_text);
  EXPECT_TRUE(std::regex_match(lines.back(), kTimestampLine)) << log_text;
  const std::vector<EventEntry> entries = ParseEventLog(event_log_text);
  ASSERT_FALSE(entries.empty());
  EXPECT_TRUE(std::regex_match(entries.back().text, kTimestampLine)) << event_log_text;
}

// One run, sent SIGTERM a random moment after it was spawned.
struct EarlyRequest {
  TempDir dir;
  std::unique_ptr<ChildProcess> velkd;
  std::chrono::steady_clock::time_point sent;
};

// A request at any moment of the start-up ends the run: by the signal only
// while the loader still runs (before velklog.txt exists), otherwise in
// order with exit status 0. A run that hangs is the fault; the bound is
// one heartbeat and a second of slack.
TEST_F(VelkdTest, ARequestAtAnyMomentOfTheStartUpEndsTheRun) {
  constexpr int kRuns = 50;
  constexpr int kAtOnce = 10;
  const unsigned seed = std::random_device{}();
  RecordProperty("seed", std::to_string(seed));
  SCOPED_TRACE("random delays from seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay_us(0, 20'000);
  for (int first = 0; first < kRuns; first += kAtOnce) {
    std::vector<EarlyRequest> runs(kAtOnce);
    for (EarlyRequest& run : runs) {
      ChildOptions options;
      options.directory = run.dir.Path();
      run.velkd = Start({"-r"}, options);
      std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
      run.velkd->Signal(SIGTERM);
      run.sent = std::chrono::steady_clock::now();
    }
    for (EarlyRequest& run : runs) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(run.sent + 2s - std::chrono::steady_clock::now());
      const std::optional<int> status = run.velkd->Wait(std::max(left, std::chrono::milliseconds(0)));
      ASSERT_TRUE(status.has_value()) << "still running 2 s after the request";
      const bool started = std::filesystem::exists(run.dir / "velklog.txt");
      if (*status == 128 + SIGTERM) {
        EXPECT_FALSE(started) << "killed by the signal after the start-up";
        continue;
      }
      ASSERT_EQ(*status, 0) << run.velkd->Output();
      ExpectEndedInOrder(ReadFile(run.dir / "velklog.txt"), ReadFile(run.dir / "velkd.log"));
    }
  }
}

// An event log that is not a regular file, and may lose its reader.
struct SpecialEventLog {
  const char* name;
  bool fifo;          // a FIFO, read by the test; otherwise a link to /dev/null
  bool reader_quits;  // the FIFO's reader goes away once the daemon runs
};

void PrintTo(const SpecialEventLog& log, std::ostream* out) { *out << log.name; }

class SpecialEventLogTest : public VelkdTest, public ::testing::WithParamInterface<SpecialEventLog> {};

TEST_P(SpecialEventLogTest, IsUsedAndTheHeartbeatGoesOn) {
  const SpecialEventLog& c = GetParam();
  std::unique_ptr<FifoReader> reader;
  if (c.fifo) {
    MakeFifo(dir_ / "velkd.log");
    reader = std::make_unique<FifoReader>(dir_ / "velkd.log");
  } else {
    std::filesystem::create_symlink("/dev/null", dir_ / "velkd.log");
  }
  auto velkd = Start({"-r"});
  const auto running = [&] {
    return reader == nullptr || reader->Content().find("current status: Running\n") != std::string::npos;
  };
  ASSERT_TRUE(WaitUntil(running, 5s)) << velkd->Output();
  if (c.reader_quits) reader->Close();
  ASSERT_TRUE(WaitUntil([&] { return HeartbeatLines() >= 2 && (reader == nullptr || !reader->Content().empty()); }, 5s))
      << velkd->Output();
  velkd->Signal(SIGTERM);
  ASSERT_EQ(velkd->Wait(5s), 0) << velkd->Output();
  const std::vector<std::string> lines = LogLines();
  EXPECT_EQ(lines.front(), "Start");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Shutdown"), lines.end());
  if (c.fifo && !c.reader_quits) {
    EXPECT_EQ(StatusesOf(ParseEventLog(reader->Content())),
              (std::vector<std::string>{"Start Pending", "Running", "Stop Pending", "Stopped"}));
  }
}

INSTANTIATE_TEST_SUITE_P(Logs, SpecialEventLogTest,
                         ::testing::Values(SpecialEventLog{"DevNull", false, false},
                                           SpecialEventLog{"Fifo", true, false},
                                           SpecialEventLog{"FifoWhoseReaderQuits", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A write into velklog.txt that the system refuses with a signal.
struct RefusedWrite {
  const char* name;
  // SIGPIPE: velklog.txt is a FIFO whose reader quits after "Start".
  // SIGXFSZ: a file-size limit that "Start" reaches; the event log is a FIFO,
  // which the limit does not bound.
  int signal;
};

void PrintTo(const RefusedWrite& write, std::ostream* out) { *out << write.name; }

class RefusedWriteTest : public VelkdTest, public ::testing::WithParamInterface<RefusedWrite> {};

TEST_P(RefusedWriteTest, IsADiskFullFailureNotADeathBySignal) {
  const bool pipe = GetParam().signal == SIGPIPE;
  const std::string fifo = dir_ / (pipe ? "velklog.txt" : "velkd.log");
  MakeFifo(fifo);
  ChildOptions options;
  if (!pipe) options.file_size = 6;  // "Start\n"
  FifoReader reader(fifo);           // before velkd opens the FIFO, which it never waits for
  auto velkd = Start({"-r"}, options);
  const auto event_log = [&] { return pipe ? ReadFile(dir_ / "velkd.log") : reader.Content(); };
  if (pipe) {
    ASSERT_TRUE(WaitUntil([&] { return reader.Content().starts_with("Start\n"); }, 5s)) << velkd->Output();
    reader.Close();
  }
  ASSERT_TRUE(WaitUntil([&] { return event_log().find("] Disk Full\n") != std::string::npos; }, 5s)) << velkd->Output();
  EXPECT_FALSE(velkd->Wait(0ms).has_value()) << "the process must stay up until a shutdown request";
  velkd->Signal(SIGTERM);
  ASSERT_TRUE(WaitUntil([&] { return event_log().find("status: Stopped\n") != std::string::npos; }, 5s));
  ASSERT_EQ(velkd->Wait(5s), 1);

  std::vector<std::string> entries;
  for (const EventEntry& entry : ParseEventLog(event_log())) {
    if (!std::regex_match(entry.text, kTimestampLine)) entries.push_back(entry.level + " " + entry.text);
  }
  EXPECT_EQ(entries, (std::vector<std::string>{
                         "Info Daemon TDaemon1 current status: Start Pending",
                         "Info Daemon TDaemon1 current status: Running",
                         "Error Disk Full",  // a heartbeat
                         "Info Daemon TDaemon1 current status: Stop Pending",
                         "Error Disk Full",  // "Shutdown"
                         "Info Daemon TDaemon1 current status: Stopped",
                     }));
  if (!pipe) {
    EXPECT_EQ(ReadFile(dir_ / "velklog.txt"), "Start\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, RefusedWriteTest,
                         ::testing::Values(RefusedWrite{"FifoWithoutReader", SIGPIPE},
                                           RefusedWrite{"FileSizeLimit", SIGXFSZ}),
                         [](const auto& info) { return std::string(info.param.name); });

// A log that is a FIFO whose reader stops reading.
struct StalledFifo {
  const char* name;
  const char* file;
  bool from_start;  // full before velkd opens it; otherwise once the run beats
  int status;       // after SIGTERM: 1 when a handler failed
};

void PrintTo(const StalledFifo& stalled, std::ostream* out) { *out << stalled.name; }

class StalledFifoTest : public VelkdTest, public ::testing::WithParamInterface<StalledFifo> {};

// A write that would wait is a failed write: a line of velklog.txt fails
// as on a full disk, an event-log entry is dropped. Nothing holds the run,
// so a shutdown request ends it within 2 s.
TEST_P(StalledFifoTest, NeverHoldsTheRunPastAShutdownRequest) {
  const StalledFifo& c = GetParam();
  const bool heartbeat_log = std::string(c.file) == "velklog.txt";
  const std::string fifo = dir_ / c.file;
  MakeFifo(fifo);
  FifoReader reader(fifo);
  const FifoFiller filler(fifo);
  if (c.from_start) {
    ASSERT_TRUE(filler.Fill());
  }
  auto velkd = Start({"-r"});
  const auto beats = [&] {
    if (!heartbeat_log) return HeartbeatLines();
    const std::vector<std::string> lines = Lines(reader.Content());
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [](const std::string& l) { return std::regex_match(l, kTimestampLine); }));
  };
  if (!c.from_start) {
    ASSERT_TRUE(WaitUntil([&] { return beats() >= 1; }, 5s)) << velkd->Output();
    ASSERT_TRUE(filler.Fill());
  }
  if (heartbeat_log) {
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(dir_ / "velkd.log").find("] Disk Full\n") != std::string::npos; }, 5s))
        << velkd->Output();
  } else {
    const int before = HeartbeatLines();
    ASSERT_TRUE(WaitUntil([&] { return HeartbeatLines() >= before + 2; }, 5s)) << "the heartbeat waits on its entry";
  }
  velkd->Signal(SIGTERM);
  EXPECT_EQ(velkd->Wait(2s), c.status) << "still running 2 s after the request";
}

INSTANTIATE_TEST_SUITE_P(Logs, StalledFifoTest,
                         ::testing::Values(StalledFifo{"HeartbeatLogFullAtStart", "velklog.txt", true, 1},
                                           StalledFifo{"HeartbeatLogStallsMidRun", "velklog.txt", false, 1},
                                           StalledFifo{"EventLogFullAtStart", "velkd.log", true, 0},
                                           StalledFifo{"EventLogStallsMidRun", "velkd.log", false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Help or a report that cannot reach standard output.
struct LostOutput {
  const char* name;
  StandardOutput output;
  const char* command;  // "-h" for help; "-r" with the event log locked for a report
};

void PrintTo(const LostOutput& output, std::ostream* out) { *out << output.name; }

class LostOutputTest : public VelkdTest, public ::testing::WithParamInterface<LostOutput> {};

TEST_P(LostOutputTest, EndsWithStatusOneAndWritesNothingElsewhere) {
  const LostOutput& c = GetParam();
  std::unique_ptr<ExclusiveLockHolder> holder;
  if (std::string(c.command) == "-r") {
    WriteFile(dir_ / "velkd.log", "held\n");
    holder = std::make_unique<ExclusiveLockHolder>(dir_ / "velkd.log");
    ASSERT_TRUE(holder->Holding());
  }
  ChildOptions options;
  options.standard_output = c.output;
  auto velkd = Start({c.command}, options);
  ASSERT_EQ(velkd->Wait(5s), 1);
  EXPECT_EQ(velkd->Output(), "") << "written to standard error";
  EXPECT_EQ(ReadFile(dir_ / "velklog.txt"), "");
}

INSTANTIATE_TEST_SUITE_P(Outputs, LostOutputTest,
                         ::testing::Values(LostOutput{"HelpIntoAPipeWithoutReader", StandardOutput::kClosedPipe, "-h"},
                                           LostOutput{"HelpWithoutDescriptorOne", StandardOutput::kClosed, "-h"},
                                           LostOutput{"ReportIntoAPipeWithoutReader", StandardOutput::kClosedPipe,
                                                      "-r"},
                                           LostOutput{"ReportWithoutDescriptorOne", StandardOutput::kClosed, "-r"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VelkdTest, AZoneFileThatIsAFifoCountsAsUnreadable) {
  const std::string zones = dir_ / "zones";
  const std::optional<std::string> zone_file = SystemZoneFileUnder(zones);
  if (!zone_file) GTEST_SKIP() << "/etc/timezone names no relative zone that /etc/localtime agrees with";
  MakeFifo(*zone_file);
  ChildOptions options;
  options.environment = {"TZDIR=" + zones};
  auto velkd = Start({"-h"}, options);
  ASSERT_EQ(velkd->Wait(5s), 0) << "hangs on the FIFO";
  EXPECT_TRUE(velkd->Output().starts_with("Usage: ")) << velkd->Output();
}

}  // namespace
}  // namespace velk::testing
