// velkd under a service manager: a datagram socket bound by the test takes
// the manager's place, and the messages velkd sends are checked against
// what its files show.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>

#include "tests/support/velkd_harness.h"

namespace velk::testing {
namespace {

const char kReady[] = "READY=1\nSTATUS=Running";
const char kStopping[] = "STOPPING=1";
const char kWatchdogPrefix[] = "WATCHDOG=1\nSTATUS=Last heartbeat ";

// The manager's end: an AF_UNIX datagram socket bound at a path in the
// test's folder, or at an abstract name made from that folder's name.
class ManagerSocket {
 public:
  ManagerSocket(const TempDir& dir, bool abstract) {
    name_ = abstract ? "@velkd-test-" + std::filesystem::path(dir.Path()).filename().string() : dir / "notify";
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::copy(name_.begin(), name_.end(), address.sun_path);
    if (abstract) address.sun_path[0] = '\0';
    size_ = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name_.size() + (abstract ? 0 : 1));
    address_ = address;
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&address_), size_) == 0;
  }
  ManagerSocket(const ManagerSocket&) = delete;
  ManagerSocket& operator=(const ManagerSocket&) = delete;
  ~ManagerSocket() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool Bound() const noexcept { return bound_; }
  // The NOTIFY_SOCKET value that names this socket.
  const std::string& Name() const noexcept { return name_; }

  // The next datagram, or nullopt when none arrives within timeout.
  std::optional<std::string> Receive(std::chrono::milliseconds timeout) const {
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(timeout.count())) != 1) return std::nullopt;
    std::array<char, 4096> buffer{};
    const ssize_t size = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (size < 0) return std::nullopt;
    return std::string(buffer.data(), static_cast<std::size_t>(size));
  }

  // Every datagram until one equals `last` (included), each within timeout
  // of the one before.
  std::vector<std::string> ReceiveUntil(const std::string& last, std::chrono::milliseconds timeout) const {
    std::vector<std::string> messages;
    while (messages.empty() || messages.back() != last) {
      std::optional<std::string> message = Receive(timeout);
      if (!message) break;
      messages.push_back(*message);
    }
    return messages;
  }

  // Fills the socket's queue with datagrams kFiller from a socket of the
  // test's own, as a manager that is slow to read leaves it: a sender that
  // does not wait is refused. True when the queue is full.
  bool Fill() const {
    const int sender = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    while (::sendto(sender, kFiller, sizeof kFiller - 1, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&address_),
                    size_) >= 0) {
    }
    const bool full = errno == EAGAIN;
    ::close(sender);
    return full;
  }
  static constexpr char kFiller[] = "filler";

  // Whatever is still queued, once the sender has exited.
  std::vector<std::string> Drain() const {
    std::vector<std::string> messages;
    while (std::optional<std::string> message = Receive(0ms)) messages.push_back(*message);
    return messages;
  }

 private:
  std::string name_;
  sockaddr_un address_{};
  socklen_t size_ = 0;
  int fd_ = -1;
  bool bound_ = false;
};

class NotifyTest : public VelkdTest {
 protected:
  // velkd -r told about `socket`, with the watchdog asked for unless the
  // extra entries say otherwise. The test's own environment may come from a
  // service manager, so every variable is set or removed.
  std::unique_ptr<ChildProcess> StartNotified(const std::string& socket, std::vector<std::string> extra = {},
                                              ChildOptions options = {}) {
    options.environment = {"NOTIFY_SOCKET=" + socket, "WATCHDOG_USEC=3000000", "WATCHDOG_PID"};
    options.environment.insert(options.environment.end(), extra.begin(), extra.end());
    return Start({"-r"}, options);
  }

  std::vector<std::string> ErrorEntries() const {
    std::vector<std::string> errors;
    for (const EventEntry& entry : EventEntries()) {
      if (entry.level == "Error") errors.push_back(entry.text);
    }
    return errors;
  }

  // The heartbeat lines of velklog.txt written before "Shutdown".
  std::vector<std::string> BeatsBeforeShutdown() const {
    std::vector<std::string> beats;
    for (const std::string& line : LogLines()) {
      if (line == "Shutdown") break;
      if (std::regex_match(line, kTimestampLine)) beats.push_back(line);
    }
    return beats;
  }
};

std::vector<std::string> Watchdogs(const std::vector<std::string>& messages) {
  std::vector<std::string> statuses;
  for (const std::string& message : messages) {
    if (message.starts_with("WATCHDOG=")) {
      EXPECT_TRUE(message.starts_with(kWatchdogPrefix)) << message;
      statuses.push_back(message.substr(message.find('\n') + 1));
    }
  }
  return statuses;
}

// Appends what the manager receives to messages until they hold `count`
// pings; fails when 5 s pass without a datagram.
void ReceivePings(ManagerSocket& manager, std::size_t count, std::vector<std::string>& messages) {
  while (Watchdogs(messages).size() < count) {
    std::optional<std::string> message = manager.Receive(5s);
    ASSERT_TRUE(message.has_value()) << "no ping after " << messages.size() << " messages";
    messages.push_back(*message);
  }
}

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

TEST_F(NotifyTest, AFullDiskIsNeverReadyNorPingsAndSaysWhy) {
  ManagerSocket manager(dir_, false);
  ASSERT_TRUE(manager.Bound());
  std::filesystem::create_symlink("/dev/full", dir_ / "velklog.txt");
  auto velkd = StartNotified(manager.Name());

  std::vector<std::string> messages = manager.ReceiveUntil("STATUS=Heartbeat failed: Disk Full", 5s);
  ASSERT_FALSE(messages.empty());
  ASSERT_EQ(messages.back(), "STATUS=Heartbeat failed: Disk Full");
  velkd->Signal(SIGTERM);
  ASSERT_EQ(velkd->Wait(5s), 1);
  const std::vector<std::string> rest = manager.Drain();
  messages.insert(messages.end(), rest.begin(), rest.end());

  EXPECT_EQ(messages, (std::vector<std::string>{"STATUS=Heartbeat failed: Disk Full", kStopping,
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
