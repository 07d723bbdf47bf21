// velkd under real faults: files it cannot create or write, an unprivileged
// user, two processes in one folder, and a program whose daemon class is
// missing.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>

#include "tests/support/param_name.h"
#include "tests/support/velkd_harness.h"

namespace velk::testing {
namespace {

// Starts real velkd processes under one fault or load at a time and judges them by exit status,
// console output and the two logs in the test's folder, velklog.txt and velkd.log. A test first
// sets up the obstacle in dir_ or in ChildOptions, then starts the program. Runs that get going
// are watched through their logs, sent SIGTERM and waited for before the final contents are
// compared. The order matters: an obstacle must stand before the start, and a log is complete only
// once its writer has ended. Cases that differ only in data are rows of a parameter table.
struct StartFailure {
  const char* name;
  // The text handed to UnhandledReportPattern, which yields the regular expression for the whole
  // console output.
  const char* message;
  // Runs in the test's process before velkd starts. The table's lambdas capture nothing, which
  // lets them convert to this plain pointer, so a case can act only through the two arguments.
  void (*prepare)(const TempDir& dir, ChildOptions& options);
};

// Sets or clears the immutable attribute of velklog.txt with the real chattr.
bool SetImmutable(const TempDir& dir, bool on) {
  ChildProcess chattr({"/usr/bin/chattr", on ? "+i" : "-i", dir / "velklog.txt"});
  // A wait that times out gives an empty optional, which differs from 0, so a chattr that hangs
  // counts as a failure just like one that exits with an error.
  return chattr.Wait(10s) == 0;
}

// GoogleTest finds this overload by argument-dependent lookup. Without it, a failing case would be
// shown as the raw bytes of the struct.
void PrintTo(const StartFailure& failure, std::ostream* out) { *out << failure.name; }

class StartFailureTest : public VelkdTest, public ::testing::WithParamInterface<StartFailure> {
 protected:
  // The folder cannot be removed while the file is immutable.
  void TearDown() override {
    // GoogleTest calls TearDown after a skip or a fatal failure too, so the attribute is cleared
    // however the test ended. The result is ignored because after a skip it may never have been
    // set.
    if (std::string(GetParam().name) == "ImmutableFile") SetImmutable(dir_, false);
  }
};

TEST_P(StartFailureTest, IsReportedAsUnhandledWithStatus217) {
  ChildOptions options;
  options.directory = dir_.Path();
  // Called after the default directory is set, so that a case can replace it, as the deleted and
  // the locked folder do.
  GetParam().prepare(dir_, options);
  // GTEST_SKIP inside the lambda returns from the lambda only. Without this check the test would
  // go on to start velkd without its obstacle.
  if (IsSkipped()) return;
  if (options.user && !UnprivilegedUser()) GTEST_SKIP() << "needs root to become an unprivileged user";
  std::string program = VELKD_PATH;
  // Declared outside the if so that the object behind the path lives until the test ends. As a
  // temporary it would be gone before velkd is started from that path.
  std::optional<ReachableProgram> reachable;
  if (options.user) program = reachable.emplace(VELKD_PATH).Path();
  auto velkd = Start({"-r"}, options, program);
  ASSERT_EQ(velkd->Wait(5s), 217);
  const std::string output = velkd->Output();
  EXPECT_TRUE(std::regex_match(output, std::regex(UnhandledReportPattern(GetParam().message)))) << output;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "velkd.log")) << "a command was processed";
}

INSTANTIATE_TEST_SUITE_P(Faults, StartFailureTest,
                         ::testing::Values(StartFailure{"Directory", "Access denied",
                                                        [](const TempDir& dir, ChildOptions&) {
                                                          // Opening a directory for writing fails even for
                                                          // root, so this case needs no particular user.
                                                          std::filesystem::create_directory(dir / "velklog.txt");
                                                        }},
                                           StartFailure{"LinkLoop", "Unknown Run-Time error : 040",
                                                        [](const TempDir& dir, ChildOptions&) {
                                                          // The link points at itself, so resolving it ends in
                                                          // ELOOP. That is 40 on Linux, which the report shows
                                                          // as three digits: 040.
                                                          std::filesystem::create_symlink(dir / "velklog.txt",
                                                                                          dir / "velklog.txt");
                                                        }},
                                           StartFailure{"DeletedWorkingDirectory", "File not found",
                                                        [](const TempDir& dir, ChildOptions& options) {
                                                          // The folder has to exist first, or the child could
                                                          // not enter it. Once it is removed, creating a file
                                                          // in it fails with ENOENT, hence "File not found"
                                                          // although velkd would create the log.
                                                          options.directory = dir / "gone";
                                                          std::filesystem::create_directory(options.directory);
                                                          options.remove_directory = true;
                                                        }},
                                           StartFailure{"UnprivilegedUser", "Access denied",
                                                        [](const TempDir& dir, ChildOptions& options) {
                                                          options.directory = dir / "locked";
                                                          std::filesystem::create_directory(options.directory);
                                                          // Mode 0700 leaves every user but the owner and root
                                                          // without search or write permission, so velklog.txt
                                                          // cannot be created there.
                                                          std::filesystem::permissions(
                                                              options.directory, std::filesystem::perms::owner_all);
                                                          options.user = UnprivilegedUser().value_or(0);
                                                        }},
                                           // ENXIO: an open that would wait for a reader fails instead.
                                           StartFailure{"FifoWithoutReader", "Unknown Run-Time error : 006",
                                                        [](const TempDir& dir, ChildOptions&) {
                                                          ASSERT_EQ(::mkfifo((dir / "velklog.txt").c_str(), 0644), 0);
                                                        }},
                                           // EPERM, which is no permission error of the file's mode.
                                           StartFailure{"ImmutableFile", "Unknown Run-Time error : 001",
                                                        [](const TempDir& dir, ChildOptions&) {
                                                          // The file must exist before chattr can mark it.
                                                          WriteFile(dir / "velklog.txt", "kept\n");
                                                          if (!SetImmutable(dir, true)) {
                                                            GTEST_SKIP() << "needs root and a file system with "
                                                                            "the immutable attribute";
                                                          }
                                                        }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VelkdTest, AFullDiskStopsTheHeartbeatReportsItAndEndsWithStatusOne) {
  // /dev/full opens normally and fails each write with ENOSPC. Start-up therefore succeeds, and
  // the first failure is the line "Start", not the creation of the log.
  std::filesystem::create_symlink("/dev/full", dir_ / "velklog.txt");
  auto velkd = Start({"-r"});
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(dir_ / "velkd.log").find("Disk Full") != std::string::npos; }, 5s));
  // The wait spans more than one heartbeat period, so a heartbeat that went on after the failure
  // would add another "Disk Full" entry and break the exact list below.
  EXPECT_FALSE(velkd->Wait(1500ms).has_value()) << "the process must stay up until a shutdown request";
  velkd->Signal(SIGTERM);
  ASSERT_EQ(velkd->Wait(5s), 1);

  std::vector<std::string> entries;
  for (const EventEntry& entry : EventEntries()) entries.push_back(entry.level + " " + entry.text);
  // There is no "Running" entry because the failure comes while the daemon is still starting. Each
  // line that could not be written leaves one error, placed between the statuses around it.
  EXPECT_EQ(entries, (std::vector<std::string>{
                         "Info Daemon TDaemon1 current status: Start Pending",
                         "Error Disk Full",  // "Start"
                         "Info Daemon TDaemon1 current status: Stop Pending",
                         "Error Disk Full",  // "Shutdown"
                         "Info Daemon TDaemon1 current status: Stopped",
                     }));
}

TEST_F(VelkdTest, TwoProcessesInOneFolderKeepEveryLineWhole) {
  auto first = StartRun(1);
  auto second = Start({"-r"});
  // Both processes write to the same velklog.txt, so the count covers the lines of either.
  ASSERT_TRUE(WaitUntil([&] { return HeartbeatLines() >= 5; }, 6s));
  first->Signal(SIGTERM);
  second->Signal(SIGTERM);
  ASSERT_EQ(first->Wait(5s), 0);
  ASSERT_EQ(second->Wait(5s), 0);

  const std::string content = ReadFile(dir_ / "velklog.txt");
  // Such a hole arises when one process truncates the file while another goes on writing at its
  // old offset beyond the new end.
  EXPECT_EQ(content.find('\0'), std::string::npos) << "a hole of zero bytes";
  EXPECT_TRUE(content.ends_with('\n'));
  for (const std::string& text : Lines(content)) EXPECT_TRUE(std::regex_match(text, kLogLine)) << text;
  const std::vector<std::string> lines = Lines(content);
  // One line from each process: neither may overwrite the other's last words.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Shutdown"), 2);
}

TEST_F(VelkdTest, WithoutTheDaemonClassEveryCommandFailsWithStatusOne) {
  for (const char* command : {"-h", "-i", "-r"}) {
    auto velkd = Start({command}, {}, VELKD_ROSTER_ONLY_PATH);
    ASSERT_EQ(velkd->Wait(5s), 1) << command;
    const std::string output = velkd->Output();
    EXPECT_TRUE(std::regex_match(
        output, std::regex("Exception at [0-9A-F]{16}: EDaemon:\nUnknown daemon class name: TDaemon1\\.\n")))
        << output;
    // All three commands run in the same folder, yet each pass must find exactly one entry, so
    // those of an earlier pass must not pile up.
    const std::vector<EventEntry> entries = EventEntries("velkd_roster_only");
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].level, "Error");
    // The entry lacks the full stop that ends the same message on the console.
    EXPECT_EQ(entries[0].text, "Unknown daemon class name: TDaemon1");
  }
}

enum class EventLogObstacle { kDirectory, kHeldExclusively, kFifoWithoutReader };

// Indexed by the enumerator's value, so the order must match EventLogObstacle, and a new obstacle
// needs a name at the same position.
const char* const kObstacleNames[] = {"Directory", "HeldExclusively", "FifoWithoutReader"};

void PrintTo(EventLogObstacle obstacle, std::ostream* out) { *out << kObstacleNames[static_cast<int>(obstacle)]; }

class EventLogFailureTest : public VelkdTest, public ::testing::WithParamInterface<EventLogObstacle> {};

TEST_P(EventLogFailureTest, EndsTheRunWithStatusOneBeforeAnyHandler) {
  const EventLogObstacle obstacle = GetParam();
  // Declared outside the switch so that the lock is held until the test ends, through the whole
  // run of velkd.
  std::unique_ptr<ExclusiveLockHolder> holder;
  switch (obstacle) {
    case EventLogObstacle::kDirectory:
      std::filesystem::create_directory(dir_ / "velkd.log");
      break;
    case EventLogObstacle::kHeldExclusively:
      // The text serves as a marker: it is still there at the end only if velkd neither truncated
      // nor wrote to a log it could not lock.
      WriteFile(dir_ / "velkd.log", "held\n");
      holder = std::make_unique<ExclusiveLockHolder>(dir_ / "velkd.log");
      ASSERT_TRUE(holder->Holding());
      break;
    case EventLogObstacle::kFifoWithoutReader:
      // Opening a FIFO for writing normally waits for a reader. An open that waited would show up
      // here as an expired Wait instead of status 1.
      ASSERT_EQ(::mkfifo((dir_ / "velkd.log").c_str(), 0644), 0);
      break;
  }
  auto velkd = Start({"-r"});
  ASSERT_EQ(velkd->Wait(5s), 1);
  EXPECT_TRUE(std::regex_match(velkd->Output(), std::regex(kUnableToOpenEventLog))) << velkd->Output();
  // "Start" would be the first line from a handler, so an empty log shows that none ran.
  EXPECT_EQ(ReadFile(dir_ / "velklog.txt"), "") << "no handler may run";
  if (obstacle == EventLogObstacle::kHeldExclusively) {
    EXPECT_EQ(ReadFile(dir_ / "velkd.log"), "held\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, EventLogFailureTest,
                         ::testing::Values(EventLogObstacle::kDirectory, EventLogObstacle::kHeldExclusively,
                                           EventLogObstacle::kFifoWithoutReader),
                         [](const auto& info) { return std::string(kObstacleNames[static_cast<int>(info.param)]); });

struct CreationMask {
  const char* name;
  const char* umask;  // as the shell takes it, in octal
  mode_t mode;        // of both files
};

void PrintTo(const CreationMask& mask, std::ostream* out) { *out << mask.name; }

class CreationMaskTest : public VelkdTest, public ::testing::WithParamInterface<CreationMask> {};

// Whatever the umask, no other user may write either log: background mode
// runs under umask 0, and the systemd unit under 0027.
TEST_P(CreationMaskTest, BothLogsAreWritableByTheirOwnerOnly) {
  // The shell takes the argument after the command string as $0, here the path of velkd. With
  // exec, velkd replaces the shell and keeps its process, so SIGTERM and the exit status concern
  // velkd itself.
  const std::string command = std::string("umask ") + GetParam().umask + " && exec \"$0\" -r";
  auto velkd = Start({"-c", command, VELKD_PATH}, {}, "/bin/sh");
  ASSERT_TRUE(WaitUntil([&] { return HeartbeatLines() >= 1; }, 5s)) << velkd->Output();
  velkd->Signal(SIGTERM);
  ASSERT_EQ(velkd->Wait(5s), 0);
  for (const char* name : {"velklog.txt", "velkd.log"}) {
    struct stat info {};
    ASSERT_EQ(::stat((dir_ / name).c_str(), &info), 0) << name;
    // The mask drops the file-type bits and keeps the permissions with the set-id and sticky bits,
    // so an unexpected special bit fails the test too.
    EXPECT_EQ(info.st_mode & 07777, GetParam().mode) << name;
  }
}

// The expected modes are 0644 with the umask's bits removed: 0 and 022 leave 0644, 027 gives 0640
// and 077 gives 0600.
INSTANTIATE_TEST_SUITE_P(Umasks, CreationMaskTest,
                         ::testing::Values(CreationMask{"None", "0", 0644}, CreationMask{"Usual", "022", 0644},
                                           CreationMask{"SystemdUnit", "027", 0640},
                                           CreationMask{"OwnerOnly", "077", 0600}),
                         [](const auto& info) { return std::string(info.param.name); });

class OpenFileLimitTest : public VelkdTest, public ::testing::WithParamInterface<int> {};

// Descriptors 0 to 2 are taken. Depending on the limit, the loader refuses,
// velklog.txt cannot be created, the event log cannot be opened, or the
// run is normal; never a crash or a hang.
TEST_P(OpenFileLimitTest, GivesOneOfTheOrderlyOutcomes) {
  ChildOptions options;
  options.open_files = GetParam();
  auto velkd = Start({"-r"}, options);
  // No status after 2.5 s means that the run got going, which is one of the accepted outcomes. The
  // refusals end by themselves within that time.
  std::optional<int> status = velkd->Wait(2500ms);
  const std::string output = velkd->Output();
  if (!status) {
    EXPECT_GE(HeartbeatLines(), 1) << "running without a heartbeat";
    velkd->Signal(SIGTERM);
    status = velkd->Wait(5s);
    ASSERT_TRUE(status.has_value()) << "hangs after SIGTERM";
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(LogLines().front(), "Start");
  } else if (*status == 217) {
    EXPECT_TRUE(std::regex_match(output, std::regex(UnhandledReportPattern("Too many open files")))) << output;
  } else if (*status == 1) {
    EXPECT_TRUE(std::regex_match(output, std::regex(kUnableToOpenEventLog))) << output;
  } else {
    // 127 is the status with which the dynamic loader gives up when it cannot open a shared
    // library, before any code of velkd's own main runs.
    EXPECT_EQ(*status, 127) << "neither the loader's refusal nor a report: " << output;
    EXPECT_NE(output.find("error while loading shared libraries"), std::string::npos) << output;
  }
}

// Range excludes its end, so the limits are 3 to 8. A limit of 3 leaves nothing beyond descriptors
// 0 to 2, while 8 leaves 3 to 7.
INSTANTIATE_TEST_SUITE_P(Limits, OpenFileLimitTest, ::testing::Range(3, 9), velk::testing::PrintedParamName{});

TEST_F(VelkdTest, AStormOfSignalsEndsTheRunCleanly) {
  auto velkd = StartRun(1);
  const int kinds[] = {SIGTERM, SIGINT, SIGQUIT};
  // Sends 100 of each kind in turn. Standard signals do not queue: one that arrives while the same
  // kind is pending merges with it, so the number velkd sees is not fixed. That is why at least
  // one "Shutdown" is asked for below, not an exact count.
  for (int i = 0; i < 300; ++i) velkd->Signal(kinds[i % 3]);
  ASSERT_EQ(velkd->Wait(5s), 0);
  const std::vector<std::string> lines = LogLines();
  EXPECT_EQ(lines.front(), "Start");
  EXPECT_GE(std::count(lines.begin(), lines.end(), "Shutdown"), 1);
  for (const std::string& text : lines) EXPECT_TRUE(std::regex_match(text, kLogLine)) << text;
  EXPECT_TRUE(ReadFile(dir_ / "velklog.txt").ends_with('\n'));
}

TEST_F(VelkdTest, AMinuteLongRunWritesOneLinePerSecond) {
  auto velkd = Start({"-r"});
  // Sixty lines at one per second leave about ten seconds of slack for start-up and drift.
  ASSERT_TRUE(WaitUntil([&] { return HeartbeatLines() >= 60; }, 70s));
  velkd->Signal(SIGTERM);
  ASSERT_EQ(velkd->Wait(5s), 0);
  std::vector<long> beats;
  for (const EventEntry& entry : EventEntries()) {
    // Status entries begin with "Daemon "; what remains is taken as heartbeats.
    if (!entry.text.starts_with("Daemon ")) beats.push_back(StampMs(entry.stamp));
  }
  ASSERT_GE(beats.size(), 60U);
  for (std::size_t i = 1; i < beats.size(); ++i) {
    // The gap is in milliseconds. Beats stamped 10.000 and 11.020 give 1020, which passes; 999
    // would be early and 1500 late.
    const long gap = DayDifference(beats[i], beats[i - 1]);
    EXPECT_GE(gap, 1000) << "beat " << i;
    EXPECT_LT(gap, 1500) << "beat " << i;  // a missed beat would be 2000
  }
  std::vector<long> seconds;
  for (const std::string& line : LogLines()) {
    // These lines carry no milliseconds. The part after the first space is the time, and a dummy
    // date and ".000" make it a stamp that StampMs can read: 12:34:56 becomes "0000-00-00
    // 12:34:56.000".
    if (std::regex_match(line, kTimestampLine))
      seconds.push_back(StampMs("0000-00-00 " + line.substr(line.find(' ') + 1) + ".000"));
  }
  // Neighbours at least 1000 ms apart cannot fall in the same whole second, whereas beats at 10.1
  // and 10.9 would both read 10.
  for (std::size_t i = 1; i < seconds.size(); ++i) EXPECT_NE(seconds[i], seconds[i - 1]) << "a repeated second";
}

}  // namespace
}  // namespace velk::testing
