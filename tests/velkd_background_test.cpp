// Background mode: the parent ends at once, the child goes on detached with
// "/" as its working directory, where its event log goes. Each run has a
// private root folder of its own (a mount namespace and a change of root,
// so these tests need root), which keeps the host's "/" untouched and lets
// runs proceed side by side. This process becomes the subreaper of the
// detached child, so that it can reap it, and kills it on every way out.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <regex>

#include "tests/support/fifo.h"
#include "tests/support/velkd_harness.h"

namespace velk::testing {
namespace {

// The velkd processes whose parent is this test process.
std::vector<pid_t> ChildrenOfThisProcess() {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string pid, comm, state;
    pid_t parent = 0;
    stat >> pid >> comm >> state >> parent;
    if (parent == ::getpid() && comm == "(velkd)") children.push_back(std::stoi(pid));
  }
  return children;
}

class BackgroundTest : public VelkdTest {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a private root folder";
    // Root's own, as "/" is: others may enter it but not write in it.
    std::filesystem::permissions(root_.Path(), std::filesystem::perms(0755));
    ChildOptions probe;
    probe.root = root_.Path();
    if (ChildProcess({"/usr/bin/true"}, probe).Wait(10s) != 0) {
      GTEST_SKIP() << "no private mount namespace here (a container without CAP_SYS_ADMIN?)";
    }
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    std::filesystem::copy_file(VELKD_PATH, root_ / "velkd");
    std::filesystem::permissions(root_ / "velkd", std::filesystem::perms(0755));
  }

  void TearDown() override {
    for (pid_t child : ChildrenOfThisProcess()) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
    // The host's folders are mounted in the private namespace only; were one
    // visible here, removing the root folder would remove what it holds.
    struct stat root {
    }, usr{};
    if (::stat(root_.Path().c_str(), &root) == 0 && ::stat((root_ / "usr").c_str(), &usr) == 0 &&
        root.st_dev != usr.st_dev) {
      std::fprintf(stderr, "%s/usr is a mount point in the host's namespace\n", root_.Path().c_str());
      std::abort();
    }
  }

  std::unique_ptr<ChildProcess> StartInBackground(ChildOptions options = {}) {
    options.root = root_.Path();
    return Start({"-r", "-b"}, options, "/velkd");
  }

  TempDir root_;
};

TEST_F(BackgroundTest, TheChildLetsGoOfItsCallerAndKeepsWritingIntoTheStartFolder) {
  // A caller's pipe, such as that of $(…), which waits for its end of file.
  int caller[2];
  ASSERT_EQ(::pipe2(caller, O_CLOEXEC | O_NONBLOCK), 0);
  ChildOptions options;
  options.inherited_descriptor = caller[1];
  auto parent = StartInBackground(options);
  ::close(caller[1]);
  ASSERT_EQ(parent->Wait(2s), 0);
  EXPECT_EQ(parent->Output(), "");
  const bool end_of_file = WaitUntil(
      [&] {
        char byte = 0;
        return ::read(caller[0], &byte, 1) == 0;
      },
      5s);

  ASSERT_TRUE(WaitUntil([&] { return HeartbeatLines() >= 2; }, 5s)) << "the child does not write";
  const std::vector<pid_t> children = ChildrenOfThisProcess();
  ASSERT_EQ(children.size(), 1U);
  EXPECT_TRUE(end_of_file) << "the detached child holds its caller's pipe";
  ::close(caller[0]);
  ::kill(children[0], SIGTERM);
  int status = -1;
  ASSERT_EQ(::waitpid(children[0], &status, 0), children[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::vector<std::string> lines = LogLines();
  EXPECT_EQ(lines.front(), "Start");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Shutdown"), lines.end());
  // The event log follows the working directory, which is "/" now.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "velkd.log"));
  EXPECT_EQ(StatusesOf(ParseEventLog(ReadFile(root_ / "velkd.log"))),
            (std::vector<std::string>{"Start Pending", "Running", "Stop Pending", "Stopped"}));
  // Made by root under umask 0, in "/": still no other user may write it.
  struct stat info {};
  ASSERT_EQ(::stat((root_ / "velkd.log").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644U);
}

// The caller's standard error, which JOURNAL_STREAM names, is not the
// detached child's: the child tells it nothing, though it has errors to tell.
TEST_F(BackgroundTest, TheDetachedChildTellsTheCallersJournalNothing) {
  const std::string fifo = dir_ / "journal";
  MakeFifo(fifo);
  FifoReader reader(fifo);
  const int journal = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(journal, 0);
  struct stat held {};
  ASSERT_EQ(::fstat(journal, &held), 0);
  ChildOptions options;
  options.standard_error = journal;
  options.environment = {"JOURNAL_STREAM=" + std::to_string(held.st_dev) + ":" + std::to_string(held.st_ino)};
  std::filesystem::create_symlink("/dev/full", dir_ / "velklog.txt");
  auto parent = StartInBackground(options);
  ::close(journal);
  ASSERT_EQ(parent->Wait(2s), 0);
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(root_ / "velkd.log").find("Disk Full") != std::string::npos; }, 5s));
  const std::vector<pid_t> children = ChildrenOfThisProcess();
  ASSERT_EQ(children.size(), 1U);
  ::kill(children[0], SIGTERM);
  int status = -1;
  ASSERT_EQ(::waitpid(children[0], &status, 0), children[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(reader.Content(), "");
}

// LeakSanitizer needs /proc (and the sanitizers read their options from
// it): without it, it ends the process with status 1 at exit, whatever
// velkd's own status would have been.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELK_TEST_LEAK_CHECK_AT_EXIT 1
#endif
#endif
#ifdef VELK_TEST_LEAK_CHECK_AT_EXIT
constexpr bool kMinimalRootExitStatusIsVelkds = false;
#else
constexpr bool kMinimalRootExitStatusIsVelkds = true;
#endif

// A root that holds only the binary, the libraries that the loader lists
// for it (libc and the loader itself) and the work folder: no /dev, so no
// /dev/null, and no /proc, as in an initramfs or a rescue shell.
class MinimalRootTest : public BackgroundTest {
 protected:
  void SetUp() override {
    BackgroundTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::filesystem::permissions(minimal_.Path(), std::filesystem::perms(0755));
    std::filesystem::copy_file(VELKD_PATH, minimal_ / "velkd");
    ChildProcess ldd({"/usr/bin/ldd", VELKD_PATH});
    ASSERT_EQ(ldd.Wait(10s), 0) << ldd.Output();
    const std::string listing = ldd.Output();
    const std::regex library(R"((/\S+) \(0x)");
    for (auto it = std::sregex_iterator(listing.begin(), listing.end(), library); it != std::sregex_iterator(); ++it) {
      const std::string path = (*it)[1];
      std::filesystem::create_directories(std::filesystem::path(minimal_ / path).parent_path());
      std::filesystem::copy_file(path, minimal_ / path);
    }
  }

  std::unique_ptr<ChildProcess> StartInMinimalRoot(ChildOptions options) {
    options.root = minimal_.Path();
    options.bare_root = true;
    return Start({"-r", "-b"}, options, "/velkd");
  }

  TempDir minimal_;
};

struct BareHost {
  const char* name;
  bool stdin_closed;
  bool stdout_closed;
  int pipe_as;  // the descriptor of the caller's pipe in velkd
};

void PrintTo(const BareHost& host, std::ostream* out) { *out << host.name; }

class BareHostTest : public MinimalRootTest, public ::testing::WithParamInterface<BareHost> {};

// Without /dev/null, a closed standard descriptor still never takes one of
// velkd's files, and detaching closes none of them; without /proc, the
// caller's pipe is still let go, below velkd's own descriptors or above.
TEST_P(BareHostTest, EachLineGoesIntoItsFileAndTheCallerIsLetGo) {
  const BareHost& c = GetParam();
  int caller[2];
  ASSERT_EQ(::pipe2(caller, O_CLOEXEC | O_NONBLOCK), 0);
  ChildOptions options;
  options.inherited_descriptor = caller[1];
  options.inherited_as = c.pipe_as;
  options.close_standard_input = c.stdin_closed;
  if (c.stdout_closed) options.standard_output = StandardOutput::kClosed;
  auto parent = StartInMinimalRoot(options);
  ::close(caller[1]);
  ASSERT_EQ(parent->Wait(2s), 0) << parent->Output();
  const bool end_of_file = WaitUntil(
      [&] {
        char byte = 0;
        return ::read(caller[0], &byte, 1) == 0;
      },
      5s);
  ::close(caller[0]);
  EXPECT_TRUE(end_of_file) << "the detached child holds its caller's pipe";

  ASSERT_TRUE(WaitUntil([&] { return HeartbeatLines() >= 2; }, 5s)) << ReadFile(dir_ / "velklog.txt");
  const std::vector<pid_t> children = ChildrenOfThisProcess();
  ASSERT_EQ(children.size(), 1U);
  ::kill(children[0], SIGTERM);
  int status = -1;
  ASSERT_EQ(::waitpid(children[0], &status, 0), children[0]);
  EXPECT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || !kMinimalRootExitStatusIsVelkds)) << status;
  const std::vector<std::string> lines = LogLines();
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, kLogLine)) << line;
  EXPECT_EQ(lines.front(), "Start");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Shutdown"), lines.end());
  // Each line an entry (ParseEventLog checks), and no handler failed.
  const std::vector<EventEntry> entries = ParseEventLog(ReadFile(minimal_ / "velkd.log"));
  EXPECT_EQ(StatusesOf(entries), (std::vector<std::string>{"Start Pending", "Running", "Stop Pending", "Stopped"}));
  for (const EventEntry& entry : entries) EXPECT_EQ(entry.level, "Info") << entry.text;
}

INSTANTIATE_TEST_SUITE_P(MinimalRoot, BareHostTest,
                         ::testing::Values(BareHost{"StandardInputClosed", true, false, 5},
                                           BareHost{"StandardOutputClosed", false, true, 5},
                                           BareHost{"CallersPipeBelowTheLog", false, false, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// A detached run as an ordinary user, who cannot create /velkd.log: the
// child ends by itself, and the system log, the one place left, says why.
// The test's own datagram socket is the minimal root's /dev/log, where
// syslog(3) sends; a root with the host's /dev would reach the host's log.
TEST_F(MinimalRootTest, WithoutAnEventLogTheChildEndsInAnOrderlyWay) {
  const auto user = UnprivilegedUser();
  if (!user) GTEST_SKIP() << "needs root to become an unprivileged user";
  std::filesystem::create_directory(minimal_ / "dev");
  const std::string log_path = minimal_ / "dev/log";
  const int system_log = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(system_log, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(log_path.size(), sizeof address.sun_path);
  std::copy(log_path.begin(), log_path.end(), address.sun_path);
  ASSERT_EQ(::bind(system_log, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  std::filesystem::permissions(log_path, std::filesystem::perms(0666));
  const auto receive = [&](int timeout_ms) -> std::optional<std::string> {
    pollfd ready{system_log, POLLIN, 0};
    if (::poll(&ready, 1, timeout_ms) != 1) return std::nullopt;
    char buffer[2048];
    const ssize_t size = ::recv(system_log, buffer, sizeof buffer, 0);
    return size < 0 ? std::nullopt : std::optional<std::string>(std::string(buffer, static_cast<std::size_t>(size)));
  };

  ChildOptions options;
  options.user = user;
  // AddressSanitizer finds the main thread's stack through /proc. Without
  // it, it cannot clear the stack's marks as an exception unwinds, and then
  // reports a stack-use-after-scope where there is none, in place of the
  // report to the system log. The release build runs the case without /proc.
  options.bare_root_proc = !kMinimalRootExitStatusIsVelkds;
  auto parent = StartInMinimalRoot(options);
  ASSERT_EQ(parent->Wait(2s), 0);
  int status = -1;
  ASSERT_TRUE(WaitUntil([&] { return ::waitpid(-1, &status, WNOHANG) > 0; }, 5s))
      << "the detached child is still running";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  const std::optional<std::string> message = receive(5000);
  const std::optional<std::string> second = receive(0);
  ::close(system_log);

  EXPECT_EQ(ReadFile(dir_ / "velklog.txt"), "");
  EXPECT_FALSE(std::filesystem::exists(minimal_ / "velkd.log"));
  ASSERT_TRUE(message.has_value()) << "nothing in the system log";
  // <27>: facility daemon (3) times 8, plus level err (3).
  EXPECT_TRUE(std::regex_match(
      *message, std::regex(R"(<27>\w{3} [ \d]\d \d\d:\d\d:\d\d velkd\[\d+\]: Unable to open file "velkd.log")")))
      << *message;
  EXPECT_FALSE(second.has_value()) << "said twice: " << *second;
}

}  // namespace
}  // namespace velk::testing
