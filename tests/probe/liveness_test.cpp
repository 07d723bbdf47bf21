// What the service manager hears of a program with two daemons, or one: the
// probe program (probe_daemon.h) runs as a real child, and a datagram
// socket bound by the test takes the manager's place. Each test steers a
// daemon, mostly Beta, through files in the child's folder; Alpha keeps its
// pace.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/event_lines.h"
#include "tests/support/manager_socket.h"
#include "tests/support/temp_dir.h"

namespace velk::testing {
namespace {

using namespace std::chrono_literals;

// What velkd's tests call kReady and kStopping too (notify_fixture.h, which
// is velkd's own).
constexpr char kReady[] = "READY=1\nSTATUS=Running";
constexpr char kStopping[] = "STOPPING=1";

bool IsPing(const std::string& message) { return message.starts_with("WATCHDOG=1"); }

class LivenessTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(manager_.Bound()) << manager_.Name(); }

  std::unique_ptr<ChildProcess> Start(const char* program = PAIR_PROBE_PATH) {
    ChildOptions options;
    options.directory = dir_.Path();
    options.environment = {"NOTIFY_SOCKET=" + manager_.Name(), "WATCHDOG_USEC=3000000", "WATCHDOG_PID"};
    return std::make_unique<ChildProcess>(std::vector<std::string>{program, "-r"}, options);
  }

  void Touch(const std::string& name) const { WriteFile(dir_ / name, ""); }
  void Remove(const std::string& name) const { std::filesystem::remove(dir_ / name); }
  bool Exists(const std::string& name) const { return std::filesystem::exists(dir_ / name); }

  std::vector<EventEntry> Entries() const { return ParseEventLog(ReadFile(dir_ / "pair_probe.log"), "pair_probe"); }
  // The entries of the cycles of the daemon named name; the run has two
  // daemons, so each entry begins with the display name of the one that
  // wrote it.
  std::size_t Cycles(const std::string& name) const {
    const std::vector<EventEntry> entries = Entries();
    return std::count_if(entries.begin(), entries.end(), [&](const EventEntry& entry) {
      return entry.level == "Info" && entry.text.starts_with(name + " daemon: " + name + " cycle ");
    });
  }
  // Waits, 5 s at most, until mark exists and Alpha has closed two cycles
  // after it, so that a round that Beta closed before is over; then takes
  // what is queued.
  void SettleAfter(const std::string& mark) {
    ASSERT_TRUE(WaitUntil([&] { return Exists(mark); }, 5s)) << mark;
    const std::size_t alpha = Cycles("Alpha");
    ASSERT_TRUE(WaitUntil([&] { return Cycles("Alpha") >= alpha + 2; }, 5s)) << "Alpha stopped";
    Queued();
  }

  // Appends what arrives to messages_ until one satisfies done; fails when
  // 5 s pass without a datagram, or 10 s without that one.
  template <class Done>
  void ReceiveUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      std::optional<std::string> message = manager_.Receive(5s);
      ASSERT_TRUE(message.has_value()) << "nothing after " << ::testing::PrintToString(messages_);
      messages_.push_back(*message);
      if (done(*message)) return;
    }
    FAIL() << "not the awaited message, in " << ::testing::PrintToString(messages_);
  }
  void ReceivePings(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) ASSERT_NO_FATAL_FAILURE(ReceiveUntil(IsPing));
  }
  // What is queued now, once nothing has come for 100 ms.
  std::vector<std::string> Queued() {
    std::vector<std::string> queued;
    while (std::optional<std::string> message = manager_.Receive(100ms)) queued.push_back(*message);
    messages_.insert(messages_.end(), queued.begin(), queued.end());
    return queued;
  }
  // SIGTERM, STOPPING=1 as the last message, and the exit status.
  std::optional<int> Stop(ChildProcess& child) {
    child.Signal(SIGTERM);
    const std::vector<std::string> rest = manager_.ReceiveUntil(kStopping, 5s);
    messages_.insert(messages_.end(), rest.begin(), rest.end());
    const std::optional<int> status = child.Wait(5s);
    const std::vector<std::string> late = manager_.Drain();
    messages_.insert(messages_.end(), late.begin(), late.end());
    EXPECT_EQ(messages_.back(), kStopping) << "a message after STOPPING=1";
    return status;
  }

  TempDir dir_;
  ManagerSocket manager_{dir_, false};
  std::vector<std::string> messages_;
};

// While Beta stalls in a cycle, Alpha's cycles go on and no ping goes, so
// the manager's watchdog sees the stall; once Beta closes its cycle the
// pings come back.
TEST_F(LivenessTest, AStalledDaemonHoldsThePingsBack) {
  auto child = Start();
  ASSERT_NO_FATAL_FAILURE(ReceiveUntil([](const std::string& m) { return m == kReady; }));
  ASSERT_NO_FATAL_FAILURE(ReceivePings(3));

  Touch("Beta.stall");
  // The round that Beta had already closed may still end in one ping.
  ASSERT_NO_FATAL_FAILURE(SettleAfter("Beta.stalling"));
  const std::size_t alpha = Cycles("Alpha");
  const std::size_t beta = Cycles("Beta");
  const std::optional<std::string> held = manager_.Receive(1500ms);
  EXPECT_FALSE(held.has_value()) << "a ping while Beta stalled: " << *held;
  EXPECT_GE(Cycles("Alpha"), alpha + 8) << "Alpha stopped too, so the test shows nothing";
  EXPECT_EQ(Cycles("Beta"), beta);

  Remove("Beta.stall");
  ASSERT_NO_FATAL_FAILURE(ReceivePings(2));
  EXPECT_EQ(Stop(*child), 0);
}

// Beta's OnExecute throws: the failure is the manager's status and an
// Error entry, and Alpha's pings go on without a status, so that the
// status keeps the failure.
TEST_F(LivenessTest, AFailedDaemonLeavesTheOthersPingsGoing) {
  auto child = Start();
  ASSERT_NO_FATAL_FAILURE(ReceivePings(2));
  Touch("Beta.throw");
  const std::string failed = "STATUS=Cycle failed: Beta failed on purpose";
  ASSERT_NO_FATAL_FAILURE(ReceiveUntil([&](const std::string& m) { return m == failed; }));
  const std::size_t alpha = Cycles("Alpha");
  const std::size_t sent = messages_.size();
  ASSERT_NO_FATAL_FAILURE(ReceivePings(3));
  const std::vector<std::string> after(messages_.begin() + static_cast<std::ptrdiff_t>(sent), messages_.end());
  EXPECT_EQ(after, std::vector<std::string>(3, "WATCHDOG=1"));
  EXPECT_GT(Cycles("Alpha"), alpha);

  EXPECT_EQ(Stop(*child), 1);
  const std::vector<EventEntry> entries = Entries();
  EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const EventEntry& entry) {
    return entry.level == "Error" && entry.text == "Beta daemon: Beta failed on purpose";
  }));
}

// Beta's OnExecute returns unasked: nothing failed, so Alpha's pings go on
// with their status.
TEST_F(LivenessTest, ADaemonWhoseLoopEndedIsNoLongerWaitedFor) {
  auto child = Start();
  ASSERT_NO_FATAL_FAILURE(ReceivePings(2));
  Touch("Beta.return");
  // Beta ends at its next cycle; the pings after it are Alpha's alone.
  ASSERT_NO_FATAL_FAILURE(SettleAfter("Beta.returned"));
  const std::size_t beta = Cycles("Beta");
  const std::size_t sent = messages_.size();
  ASSERT_NO_FATAL_FAILURE(ReceivePings(3));
  for (auto ping = messages_.begin() + static_cast<std::ptrdiff_t>(sent); ping != messages_.end(); ++ping) {
    EXPECT_TRUE(ping->starts_with("WATCHDOG=1\nSTATUS=Last cycle Alpha cycle ")) << *ping;
  }
  EXPECT_EQ(Cycles("Beta"), beta);
  EXPECT_EQ(Stop(*child), 0);
}

// READY=1 waits for every start to end, however it ends.
TEST_F(LivenessTest, ReadyWaitsForEveryStartToEnd) {
  Touch("Beta.hold");
  Touch("Beta.refuse");
  auto child = Start();
  ASSERT_TRUE(WaitUntil([&] { return Cycles("Alpha") >= 5; }, 5s)) << "Alpha never ran";
  const std::vector<std::string> early = Queued();
  EXPECT_EQ(std::count(early.begin(), early.end(), kReady), 0) << "ready while Beta was starting";

  Remove("Beta.hold");
  ASSERT_NO_FATAL_FAILURE(ReceiveUntil([](const std::string& m) { return m == kReady; }));
  ASSERT_NO_FATAL_FAILURE(ReceivePings(2));
  EXPECT_EQ(Stop(*child), 0);
}

// An Error entry of the worker's that is lost keeps its cycle from closing,
// as an Info one does: with the event log on a full disk, the single
// daemon's cycles, whose entries all go at Error level, send the reason and
// never a ping.
TEST_F(LivenessTest, ALostErrorEntryKeepsItsCycleFromClosing) {
  std::filesystem::create_symlink("/dev/full", dir_ / "solo_probe.log");
  Touch("Solo.all-errors");
  auto child = Start(SOLO_PROBE_PATH);
  ASSERT_NO_FATAL_FAILURE(ReceiveUntil([](const std::string& m) { return m == kReady; }));
  const std::string failed = "STATUS=Event log failed: Disk Full";
  for (int cycle = 0; cycle < 3; ++cycle) {
    const std::optional<std::string> message = manager_.Receive(5s);
    ASSERT_TRUE(message.has_value()) << "nothing after " << ::testing::PrintToString(messages_);
    messages_.push_back(*message);
    EXPECT_EQ(*message, failed);
  }
  EXPECT_EQ(Stop(*child), 0);
}

struct StartCase {
  const char* name;
  std::vector<std::string> files;
  bool ready;
  // What the manager hears when ready, and each ping's start then.
  std::string ready_message;
  std::string ping_prefix;
};

class StartOutcomeTest : public LivenessTest, public ::testing::WithParamInterface<StartCase> {};

// A start that refuses or throws does not hold the run back: READY=1 comes
// and the running daemon's pings go on. A run in which no daemon runs is
// never ready.
TEST_P(StartOutcomeTest, ReadyOnceOneRunsAndNoOtherIsStarting) {
  for (const std::string& file : GetParam().files) Touch(file);
  auto child = Start();
  if (!GetParam().ready) {
    ASSERT_TRUE(child->Wait(10s).has_value()) << "a run without a running daemon went on";
    const std::vector<std::string> sent = manager_.Drain();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), kReady), 0) << ::testing::PrintToString(sent);
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), IsPing), 0) << ::testing::PrintToString(sent);
    return;
  }
  ASSERT_NO_FATAL_FAILURE(ReceiveUntil([](const std::string& m) { return m.starts_with("READY=1"); }));
  EXPECT_EQ(messages_.back(), GetParam().ready_message);
  const std::size_t sent = messages_.size();
  ASSERT_NO_FATAL_FAILURE(ReceivePings(3));
  for (auto ping = messages_.begin() + static_cast<std::ptrdiff_t>(sent); ping != messages_.end(); ++ping) {
    EXPECT_TRUE(ping->starts_with(GetParam().ping_prefix)) << *ping;
  }
  EXPECT_EQ(Cycles("Beta"), 0U);
  EXPECT_GE(Cycles("Alpha"), 3U);
  Stop(*child);
}

// A failed start leaves its failure as the status: READY=1 and the pings go
// without one.
INSTANTIATE_TEST_SUITE_P(
    Starts, StartOutcomeTest,
    ::testing::Values(
        StartCase{"BetaRefuses", {"Beta.refuse"}, true, kReady, "WATCHDOG=1\nSTATUS=Last cycle Alpha cycle "},
        StartCase{"BetasStartThrows", {"Beta.start-throw"}, true, "READY=1", "WATCHDOG=1"},
        StartCase{"BothRefuse", {"Alpha.refuse", "Beta.refuse"}, false, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velk::testing
