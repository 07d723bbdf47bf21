// velkd under a service manager when something goes wrong: a full disk, a
// refused event log, a broken or refusing manager, a watchdog too short for
// the heartbeat, and variables with a line feed in them.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/notify_fixture.h"

namespace velk::testing {
namespace {

TEST_F(NotifyTest, AFullDiskIsNeverReadyNorPingsAndSaysWhy) {
  ManagerSocket manager(dir_, false);
  ASSERT_TRUE(manager.Bound());
  std::filesystem::create_symlink("/dev/full", dir_ / "velklog.txt");
  auto velkd = StartNotified(manager.Name());

  std::vector<std::string> messages = manager.ReceiveUntil("STATUS=Start failed: Disk Full", 5s);
  ASSERT_FALSE(messages.empty());
  ASSERT_EQ(messages.back(), "STATUS=Start failed: Disk Full");
  velkd->Signal(SIGTERM);
  ASSERT_EQ(velkd->Wait(5s), 1);
  const std::vector<std::string> rest = manager.Drain();
  messages.insert(messages.end(), rest.begin(), rest.end());

  EXPECT_EQ(messages, (std::vector<std::string>{"STATUS=Start failed: Disk Full", kStopping,
                                                "STATUS=Shutdown failed: Disk Full"}));
}

// A beat counts only when both its writes succeeded: with the event log's
// entries refused, velklog.txt goes on but the watchdog hears nothing, and
// the status says why. The refusal comes from the start (/dev/full), or once
// the event log reaches a file-size limit that velklog.txt, which grows more
// slowly, does not reach in the test's time.
class RefusingEventLogTest : public NotifyTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RefusingEventLogTest, SendsNoPingAndSaysWhy) {
  const bool size_limit = GetParam();
  const std::string failed = "STATUS=Event log failed: Disk Full";
  ManagerSocket manager(dir_, false);
  ASSERT_TRUE(manager.Bound());
  ChildOptions options;
  if (size_limit) {
    options.file_size = 300;  // two status entries and two or three beats
  } else {
    std::filesystem::create_symlink("/dev/full", dir_ / "velkd.log");
  }
  auto velkd = StartNotified(manager.Name(), {}, options);

  ASSERT_EQ(manager.Receive(5s), kReady);
  std::vector<std::string> messages = manager.ReceiveUntil(failed, 6s);
  ASSERT_FALSE(messages.empty());
  ASSERT_EQ(messages.back(), failed) << ::testing::PrintToString(messages);
  ASSERT_TRUE(WaitUntil([&] { return HeartbeatLines() >= static_cast<int>(messages.size()) + 2; }, 5s));
  velkd->Signal(SIGTERM);
  const std::vector<std::string> rest = manager.ReceiveUntil(kStopping, 5s);
  ASSERT_EQ(velkd->Wait(5s), 0);
  EXPECT_LT(HeartbeatLines() * 18, 300) << "velklog.txt reached the limit too";

  // Pings only before the first refusal (none from the start); after it,
  // the failure once a beat until the shutdown.
  const auto first_failure = std::find(messages.begin(), messages.end(), failed);
  EXPECT_EQ(Watchdogs({messages.begin(), first_failure}).size(),
            static_cast<std::size_t>(first_failure - messages.begin()));
  if (!size_limit) {
    EXPECT_EQ(first_failure, messages.begin());
  }
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(rest.back(), kStopping);
  for (auto it = rest.begin(); it + 1 < rest.end(); ++it) EXPECT_EQ(*it, failed);
}

INSTANTIATE_TEST_SUITE_P(Faults, RefusingEventLogTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "FileSizeLimit" : "DevFull"; });

class ShortWatchdogTest : public NotifyTest, public ::testing::WithParamInterface<const char*> {};

// An interval that the heartbeat cannot keep is an error of the setup, said
// once; the pings go on as asked.
TEST_P(ShortWatchdogTest, IsReportedOnceAndThePingsGoOn) {
  ManagerSocket manager(dir_, false);
  ASSERT_TRUE(manager.Bound());
  auto velkd = StartNotified(manager.Name(), {std::string("WATCHDOG_USEC=") + GetParam()});
  ASSERT_EQ(manager.Receive(5s), kReady);
  std::vector<std::string> messages;
  ASSERT_NO_FATAL_FAILURE(ReceivePings(manager, 3, messages));
  velkd->Signal(SIGTERM);
  ASSERT_EQ(velkd->Wait(5s), 0);
  EXPECT_EQ(ErrorEntries(),
            std::vector<std::string>{std::string("WATCHDOG_USEC=") + GetParam() +
                                     " is at or below the heartbeat period: the service manager's watchdog fires "
                                     "between beats"});
}

INSTANTIATE_TEST_SUITE_P(Intervals, ShortWatchdogTest, ::testing::Values("1000000", "1"), [](const auto& info) {
  return std::string(info.param[1] == '\0' ? "OneMicrosecond" : "OneSecond");
});

// A step of the wall clock during the first beat, as NTP makes at boot on a
// host without a real-time clock, is no period: the pings go on once a
// second, and nothing is reported. libfaketime moves velkd's wall clock
// 5 s on once it is ready; the stamps of its entries show the step.
TEST_F(NotifyTest, AStepOfTheWallClockIsNoHeartbeatPeriod) {
  if (!std::filesystem::exists(kFaketimeLibrary)) GTEST_SKIP() << kFaketimeLibrary << " is not installed";
  ManagerSocket manager(dir_, false);
  ASSERT_TRUE(manager.Bound());
  const std::string offset = dir_ / "faketime";
  WriteFile(offset, "+0\n");
  // libfaketime reads the offset file into buffers of its own, without a
  // lock, on every thread that reads the clock: the tool's races, which
  // ThreadSanitizer is told to leave alone (those with a frame of it).
  const std::string suppressions = dir_ / "tsan.supp";
  WriteFile(suppressions, std::string("race:") + std::filesystem::path(kFaketimeLibrary).filename().string() + "\n");
  auto velkd =
      StartNotified(manager.Name(), FaketimeEnvironment({"FAKETIME_TIMESTAMP_FILE=" + offset, "FAKETIME_NO_CACHE=1",
                                                         TsanOptionsWith("suppressions=" + suppressions)}));
  ASSERT_EQ(manager.Receive(5s), kReady);
  WriteFile(offset, "+5\n");
  std::vector<std::string> messages;
  ASSERT_NO_FATAL_FAILURE(ReceivePings(manager, 2, messages));
  velkd->Signal(SIGTERM);
  ASSERT_EQ(velkd->Wait(5s), 0);

  EXPECT_EQ(ErrorEntries(), std::vector<std::string>{});
  const std::vector<EventEntry> entries = EventEntries();
  const auto running = std::find_if(entries.begin(), entries.end(), [](const EventEntry& entry) {
    return entry.text == "Daemon TDaemon1 current status: Running";
  });
  ASSERT_NE(running, entries.end());
  ASSERT_NE(running + 1, entries.end());
  EXPECT_GE(DayDifference(StampMs((running + 1)->stamp), StampMs(running->stamp)), 5000)
      << "the wall clock did not step before the first beat: " << (running + 1)->stamp;
}

// A heartbeat whose line cannot be written is the status, named as velkd
// names its cycles. velkd.log is /dev/null, which a file-size limit never
// stops; velklog.txt reaches the limit at its second beat.
TEST_F(NotifyTest, AFailedHeartbeatIsTheStatus) {
  ManagerSocket manager(dir_, false);
  ASSERT_TRUE(manager.Bound());
  std::filesystem::create_symlink("/dev/null", dir_ / "velkd.log");
  ChildOptions options;
  options.file_size = 30;  // "Start" and one beat
  auto velkd = StartNotified(manager.Name(), {}, options);

  const std::vector<std::string> messages = manager.ReceiveUntil("STATUS=Heartbeat failed: Disk Full", 5s);
  velkd->Signal(SIGTERM);
  ASSERT_EQ(velkd->Wait(5s), 1);
  ASSERT_EQ(messages.size(), 3U) << ::testing::PrintToString(messages);
  EXPECT_EQ(messages[0], kReady);
  EXPECT_TRUE(messages[1].starts_with(kWatchdogPrefix)) << messages[1];
  EXPECT_EQ(messages[2], "STATUS=Heartbeat failed: Disk Full");
}

struct BrokenManagerCase {
  const char* name;
  const char* socket;  // "<dir>" stands for the test's folder
  const char* error;
};

void PrintTo(const BrokenManagerCase& broken, std::ostream* out) { *out << broken.name; }

class BrokenManagerTest : public NotifyTest, public ::testing::WithParamInterface<BrokenManagerCase> {};

// The heartbeat goes on as if no manager had asked; the first problem is
// reported once, however many messages fail.
TEST_P(BrokenManagerTest, LeavesTheHeartbeatAloneAndIsReportedOnce) {
  auto replace_dir = [&](std::string text) {
    if (const auto at = text.find("<dir>"); at != std::string::npos) text.replace(at, 5, dir_.Path());
    return text;
  };
  auto velkd = StartNotified(replace_dir(GetParam().socket));
  ASSERT_TRUE(WaitUntil([&] { return HeartbeatLines() >= 3; }, 6s));
  velkd->Signal(SIGTERM);
  ASSERT_EQ(velkd->Wait(5s), 0);

  EXPECT_EQ(LogLines().front(), "Start");
  EXPECT_EQ(ErrorEntries(), std::vector<std::string>{replace_dir(GetParam().error)});
}

INSTANTIATE_TEST_SUITE_P(Protocol, BrokenManagerTest,
                         ::testing::Values(
                             BrokenManagerCase{
                                 "MissingSocket", "<dir>/gone",
                                 "Unable to notify the service manager at \"<dir>/gone\": No such file or directory"},
                             BrokenManagerCase{"NotASocket", "<dir>",
                                               "Unable to notify the service manager at \"<dir>\": Connection refused"},
                             BrokenManagerCase{"RelativePath", "notify", "Invalid NOTIFY_SOCKET \"notify\""}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ForgingCase {
  const char* name;
  std::vector<std::string> environment;  // "<forged>" stands for a text with a line feed
  const char* error;                     // the one Error entry, "<escaped>" for the escaped text
};

void PrintTo(const ForgingCase& forging, std::ostream* out) { *out << forging.name; }

class ForgingTest : public NotifyTest, public ::testing::WithParamInterface<ForgingCase> {};

// A manager's variable with a line feed in it lands in one Error entry, the
// line feed escaped, and never makes an entry of its own.
TEST_P(ForgingTest, AVariableWithALineFeedStaysInsideItsEntry) {
  const std::string forged = "1\nvelkd [2026-12-23 23:09:00.000 Info] forged";
  const std::string escaped = "1\\x0Avelkd [2026-12-23 23:09:00.000 Info] forged";
  auto substitute = [&](std::string text, const std::string& by) {
    for (const char* mark : {"<forged>", "<escaped>"}) {
      if (const auto at = text.find(mark); at != std::string::npos) text.replace(at, std::strlen(mark), by);
    }
    return text;
  };
  std::vector<std::string> environment;
  for (const std::string& entry : GetParam().environment) environment.push_back(substitute(entry, forged));
  ChildOptions options;
  options.environment = environment;
  auto velkd = Start({"-r"}, options);
  ASSERT_TRUE(WaitUntil([&] { return HeartbeatLines() >= 1; }, 5s));
  velkd->Signal(SIGTERM);
  ASSERT_EQ(velkd->Wait(5s), 0);

  const std::vector<EventEntry> entries = EventEntries();  // each line checked to be a whole entry
  EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [](const EventEntry& e) { return e.text == "forged"; }), 0);
  EXPECT_EQ(ErrorEntries(), std::vector<std::string>{substitute(GetParam().error, escaped)});
}

INSTANTIATE_TEST_SUITE_P(
    Variables, ForgingTest,
    ::testing::Values(ForgingCase{"WatchdogUsec",
                                  {"NOTIFY_SOCKET=@x", "WATCHDOG_USEC=<forged>", "WATCHDOG_PID"},
                                  "Invalid WATCHDOG_USEC \"<escaped>\""},
                      ForgingCase{"WatchdogPid",
                                  {"NOTIFY_SOCKET=@x", "WATCHDOG_USEC=3000000", "WATCHDOG_PID=<forged>"},
                                  "Invalid WATCHDOG_PID \"<escaped>\""},
                      ForgingCase{"NotifySocket",
                                  {"NOTIFY_SOCKET=/<forged>", "WATCHDOG_USEC", "WATCHDOG_PID"},
                                  "Unable to notify the service manager at \"/<escaped>\": No such file or directory"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velk::testing
