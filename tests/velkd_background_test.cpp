// Background mode: the parent ends at once, the child goes on detached with
// "/" as its working directory, where its event log goes. These tests take
// turns (see tests/CMakeLists.txt), and this process becomes the subreaper
// of the detached child so that it can reap it.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/velkd_harness.h"

namespace velk::testing {
namespace {

// The processes whose parent is this test process.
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

TEST_F(VelkdTest, BackgroundModeDetachesAndKeepsWritingIntoTheStartFolder) {
  // As subreaper this process inherits the detached child and can reap it.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const bool had_root_log = std::filesystem::exists("/velkd.log");
  auto parent = Start({"-r", "-b"});
  ASSERT_EQ(parent->Wait(2s), 0);
  EXPECT_EQ(parent->Output(), "");

  ASSERT_TRUE(WaitUntil([&] { return HeartbeatLines() >= 2; }, 5s)) << "the child does not write";
  const std::vector<pid_t> children = ChildrenOfThisProcess();
  ASSERT_EQ(children.size(), 1U);
  ::kill(children[0], SIGTERM);
  int status = -1;
  ASSERT_EQ(::waitpid(children[0], &status, 0), children[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(LogLines().front(), "Start");
  const std::vector<std::string> lines = LogLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Shutdown"), lines.end());
  // The event log follows the working directory, which is "/" now.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "velkd.log"));
  if (!had_root_log) std::filesystem::remove("/velkd.log");
}

TEST_F(VelkdTest, InBackgroundWithoutAnEventLogTheChildEndsInAnOrderlyWay) {
  const auto user = UnprivilegedUser();
  if (!user) GTEST_SKIP() << "needs root to become an unprivileged user";
  if (std::filesystem::exists("/velkd.log")) GTEST_SKIP() << "/velkd.log exists already";
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  ChildOptions options;
  options.user = user;
  auto parent = Start({"-r", "-b"}, options);
  ASSERT_EQ(parent->Wait(2s), 0);
  // The detached child cannot create /velkd.log and ends by itself.
  int status = -1;
  bool reaped = WaitUntil([&] { return ::waitpid(-1, &status, WNOHANG) > 0; }, 5s);
  ASSERT_TRUE(reaped) << "the detached child is still running";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(ReadFile(dir_ / "velklog.txt"), "");
}

}  // namespace
}  // namespace velk::testing
