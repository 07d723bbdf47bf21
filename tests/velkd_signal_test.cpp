// velkd's signals on the real binary: one request ends a run even when no
// signal can be queued for the process, and the signals that velkd does not
// take keep their default actions.
#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/velkd_harness.h"

namespace velk::testing {
namespace {

// No signal can be queued for the process: the kernel refuses every one that
// needs a queue entry (a real-time signal), as it does once the user's
// pending signals reach the limit, whoever queued them.
TEST_F(VelkdTest, OneRequestEndsARunThatCannotQueueASignal) {
  ChildOptions options;
  options.pending_signals = 0;
  auto velkd = StartRun(1, options);
  velkd->Signal(SIGTERM);
  ASSERT_EQ(velkd->Wait(5s), 0) << "still running after one SIGTERM";
  const std::vector<std::string> lines = LogLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Shutdown"), lines.end()) << ReadFile(dir_ / "velklog.txt");
  EXPECT_EQ(Statuses().back(), "Stopped");
}

struct ForeignSignal {
  const char* name;
  int signal;
};

class ForeignSignalTest : public VelkdTest, public ::testing::WithParamInterface<ForeignSignal> {};

// Each ends the run at once by its default action: no "Shutdown", no
// "Stopped" entry.
TEST_P(ForeignSignalTest, EndsTheRunByItsDefaultAction) {
  auto velkd = StartRun(1);
  velkd->Signal(GetParam().signal);
  ASSERT_EQ(velkd->Wait(5s), 128 + GetParam().signal);
  const std::vector<std::string> lines = LogLines();
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "Shutdown"), lines.end()) << ReadFile(dir_ / "velklog.txt");
  EXPECT_NE(Statuses().back(), "Stopped");
}

INSTANTIATE_TEST_SUITE_P(Signals, ForeignSignalTest,
                         ::testing::Values(ForeignSignal{"Hangup", SIGHUP}, ForeignSignal{"User1", SIGUSR1},
                                           ForeignSignal{"User2", SIGUSR2}, ForeignSignal{"Alarm", SIGALRM}),
                         [](const auto& info) { return std::string(info.param.name); });

// The wake-up signal sent from outside, however often, only wakes the main
// thread: the run goes on, and one request still ends it cleanly.
TEST_F(VelkdTest, TheWakeUpSignalFromOutsideChangesNothing) {
  auto velkd = StartRun(1);
  for (int i = 0; i < 100; ++i) velkd->Signal(SIGURG);
  const int beats = HeartbeatLines();
  ASSERT_TRUE(WaitUntil([&] { return HeartbeatLines() > beats; }, 3s)) << "the heartbeat stopped";
  ASSERT_EQ(velkd->Wait(0ms), std::nullopt) << "ended by the wake-up signal";
  velkd->Signal(SIGTERM);
  ASSERT_EQ(velkd->Wait(5s), 0);
  EXPECT_EQ(Statuses().back(), "Stopped");
}

}  // namespace
}  // namespace velk::testing
