// velkd under a service manager: a datagram socket bound by the test takes
// the manager's place, and the messages velkd sends are checked against
// what its files show. The faults of the exchange are in
// velkd_notify_fault_test.cpp.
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

class NotifyAddressTest : public NotifyTest, public ::testing::WithParamInterface<bool> {};

// Ready once "Start" is written; one ping per heartbeat, naming its line;
// stopping on SIGTERM; and the exit status is still 0.
TEST_P(NotifyAddressTest, ReadyThenOnePingPerHeartbeatThenStopping) {
  ManagerSocket manager(dir_, GetParam());
  ASSERT_TRUE(manager.Bound()) << manager.Name();
  auto velkd = StartNotified(manager.Name());

  ASSERT_EQ(manager.Receive(5s), kReady);
  EXPECT_TRUE(ReadFile(dir_ / "velklog.txt").starts_with("Start\n")) << "ready before \"Start\" was written";
  std::vector<std::string> messages;
  ASSERT_NO_FATAL_FAILURE(ReceivePings(manager, 3, messages));
  velkd->Signal(SIGTERM);
  const std::vector<std::string> rest = manager.ReceiveUntil(kStopping, 5s);
  messages.insert(messages.end(), rest.begin(), rest.end());
  ASSERT_EQ(velkd->Wait(5s), 0);
  const std::vector<std::string> late = manager.Drain();
  messages.insert(messages.end(), late.begin(), late.end());

  EXPECT_EQ(std::count(messages.begin(), messages.end(), kReady), 0) << "a second READY=1";
  ASSERT_EQ(messages.back(), kStopping) << "a message after STOPPING=1";
  EXPECT_EQ(std::count(messages.begin(), messages.end(), kStopping), 1);
  // The last line before "Shutdown" may belong to a cycle that the shutdown
  // overtook, which sends no ping.
  std::vector<std::string> expected;
  for (const std::string& beat : BeatsBeforeShutdown()) expected.push_back("STATUS=Last heartbeat " + beat);
  const std::vector<std::string> pings = Watchdogs(messages);
  if (pings.size() + 1 == expected.size()) expected.pop_back();
  EXPECT_EQ(pings, expected);
  EXPECT_EQ(ErrorEntries(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Addresses, NotifyAddressTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Abstract" : "Path"; });

class LostReadyTest : public NotifyTest, public ::testing::WithParamInterface<bool> {};

// A manager whose queue is full refuses READY=1 (which never waits). It goes
// again at the head of the next datagram: a ping, or, without a watchdog, a
// READY=1 of its own after the next beat. Only the first refusal is
// reported.
TEST_P(LostReadyTest, GoesAgainWithTheNextDatagram) {
  const bool watched = GetParam();
  ManagerSocket manager(dir_, false);
  ASSERT_TRUE(manager.Bound());
  ASSERT_TRUE(manager.Fill());
  auto velkd =
      StartNotified(manager.Name(), watched ? std::vector<std::string>{} : std::vector<std::string>{"WATCHDOG_USEC"});
  const std::string refused =
      "Unable to notify the service manager at \"" + manager.Name() + "\": Resource temporarily unavailable";
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(dir_ / "velkd.log").find(refused) != std::string::npos; }, 5s))
      << ReadFile(dir_ / "velkd.log");
  std::vector<std::string> messages = manager.Drain();
  std::erase(messages, std::string(ManagerSocket::kFiller));
  while (messages.size() < (watched ? 3U : 1U)) {
    std::optional<std::string> message = manager.Receive(5s);
    ASSERT_TRUE(message.has_value()) << "nothing after " << ::testing::PrintToString(messages);
    messages.push_back(*message);
  }
  velkd->Signal(SIGTERM);
  const std::vector<std::string> rest = manager.ReceiveUntil(kStopping, 5s);
  messages.insert(messages.end(), rest.begin(), rest.end());
  ASSERT_EQ(velkd->Wait(5s), 0);

  if (watched) {
    EXPECT_TRUE(messages[0].starts_with(std::string("READY=1\n") + kWatchdogPrefix)) << messages[0];
    for (std::size_t i = 1; i + 1 < messages.size(); ++i)
      EXPECT_TRUE(messages[i].starts_with(kWatchdogPrefix)) << messages[i];
  } else {
    EXPECT_EQ(messages, (std::vector<std::string>{kReady, kStopping}));
  }
  EXPECT_EQ(messages.back(), kStopping);
  EXPECT_EQ(ErrorEntries(), std::vector<std::string>{refused});
}

INSTANTIATE_TEST_SUITE_P(Manager, LostReadyTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Watched" : "Unwatched"; });

struct UnwatchedCase {
  const char* name;
  std::vector<std::string> environment;  // besides NOTIFY_SOCKET
  const char* error;                     // the one Error entry, or ""
};

void PrintTo(const UnwatchedCase& unwatched, std::ostream* out) { *out << unwatched.name; }

class UnwatchedTest : public NotifyTest, public ::testing::WithParamInterface<UnwatchedCase> {};

// Ready and stopping as usual, a heartbeat as usual, but no WATCHDOG=1.
TEST_P(UnwatchedTest, SendsNoPing) {
  ManagerSocket manager(dir_, false);
  ASSERT_TRUE(manager.Bound());
  std::vector<std::string> environment = GetParam().environment;
  for (std::string& entry : environment) {
    if (entry == "WATCHDOG_PID=<other>") entry = "WATCHDOG_PID=" + std::to_string(::getpid());
  }
  auto velkd = StartNotified(manager.Name(), environment);

  ASSERT_EQ(manager.Receive(5s), kReady);
  ASSERT_TRUE(WaitUntil([&] { return HeartbeatLines() >= 2; }, 5s));
  velkd->Signal(SIGTERM);
  ASSERT_EQ(velkd->Wait(5s), 0);

  EXPECT_EQ(manager.Drain(), std::vector<std::string>{kStopping});
  const std::vector<std::string> errors = ErrorEntries();
  EXPECT_EQ(errors, *GetParam().error ? std::vector<std::string>{GetParam().error} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Watchdog, UnwatchedTest,
                         ::testing::Values(UnwatchedCase{"PidOfAnotherProcess", {"WATCHDOG_PID=<other>"}, ""},
                                           UnwatchedCase{"NotAsked", {"WATCHDOG_USEC"}, ""},
                                           UnwatchedCase{
                                               "BadInterval", {"WATCHDOG_USEC=3s"}, "Invalid WATCHDOG_USEC \"3s\""}),
                         [](const auto& info) { return std::string(info.param.name); });

class SocketCallsTest : public NotifyTest, public ::testing::WithParamInterface<bool> {};

// Seen from the kernel: without NOTIFY_SOCKET a run makes no network call
// at all; with it, the socket is opened and written to.
TEST_P(SocketCallsTest, OpensASocketOnlyWhenAsked) {
  const char* strace = "/usr/bin/strace";
  if (!std::filesystem::exists(strace)) GTEST_SKIP() << "strace is not installed";
  const bool notified = GetParam();
  ManagerSocket manager(dir_, false);
  ASSERT_TRUE(manager.Bound());
  ChildOptions options;
  options.environment = {notified ? "NOTIFY_SOCKET=" + manager.Name() : "NOTIFY_SOCKET", "WATCHDOG_USEC=3000000",
                         "WATCHDOG_PID"};
  // LeakSanitizer cannot work under ptrace; the untraced runs check leaks.
  options.environment.push_back(AsanOptionsWith("detect_leaks=0"));
  const std::string trace = dir_ / "trace";
  auto tracer = Start({"-f", "-qq", "-e", "trace=%network", "-o", trace, VELKD_PATH, "-r"}, options, strace);
  ASSERT_TRUE(WaitUntil([&] { return HeartbeatLines() >= 2; }, 10s));
  const std::string children =
      ReadFile("/proc/" + std::to_string(tracer->Pid()) + "/task/" + std::to_string(tracer->Pid()) + "/children");
  ASSERT_FALSE(children.empty());
  ASSERT_EQ(::kill(std::stoi(children), SIGTERM), 0);
  ASSERT_EQ(tracer->Wait(10s), 0);

  const std::string calls = ReadFile(trace);
  if (notified) {
    EXPECT_NE(calls.find("socket(AF_UNIX, SOCK_DGRAM|SOCK_CLOEXEC, 0)"), std::string::npos) << calls;
    EXPECT_NE(calls.find("sendto("), std::string::npos) << calls;
  } else {
    EXPECT_EQ(calls, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Strace, SocketCallsTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Notified" : "NotNotified"; });

}  // namespace
}  // namespace velk::testing
