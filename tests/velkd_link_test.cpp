// Symbolic links planted for velkd's logs, on a tmpfs in a private mount
// namespace: root runs velkd in a folder that another user (nobody) can
// write, a sticky world-writable one or one that nobody owns, and a mode-600
// file of root's is the victim. A link of nobody's is refused; one of root's,
// or of the user that runs velkd, is followed.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "tests/support/private_mounts.h"
#include "tests/support/velkd_harness.h"

namespace velk::testing {
namespace {

enum class Folder { kSticky, kOwnedByNobody };
enum class LinkOwner { kNobody, kRoot };

struct PlantedLink {
  const char* name;
  Folder folder;
  const char* log;  // the file that is a link: velklog.txt or velkd.log
  LinkOwner owner;
  bool run_as_nobody;   // velkd runs as nobody, whose own victim is then followed to
  bool through_nobody;  // the link leads to a second link, nobody's, that leads to the victim
  bool followed;
};

void PrintTo(const PlantedLink& link, std::ostream* out) { *out << link.name; }

constexpr const char* kSecret = "secret\n";

class PlantedLinkTest : public VelkdTest, public ::testing::WithParamInterface<PlantedLink> {
 protected:
  void SetUp() override {
    nobody_ = UnprivilegedUser();
    if (!nobody_) GTEST_SKIP() << "needs root and the user nobody";
    if (!EnterPrivateMountNamespace()) GTEST_SKIP() << "no private mount namespace can be made";
    arena_.emplace(PrivateMount::Tmpfs(dir_.Path()));
  }

  // Owned by nobody (and nobody's group), the link itself and not its target.
  void GiveToNobody(const std::string& path) const { ASSERT_EQ(::lchown(path.c_str(), *nobody_, *nobody_), 0) << path; }

  std::optional<uid_t> nobody_;
  std::optional<PrivateMount> arena_;
};

TEST_P(PlantedLinkTest, IsFollowedOnlyWhenItsOwnerIsTrusted) {
  const PlantedLink& link = GetParam();
  const std::string victim = dir_ / "victim";
  WriteFile(victim, kSecret);
  ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
  if (link.run_as_nobody) GiveToNobody(victim);

  const std::string folder = dir_ / "shared";
  std::filesystem::create_directory(folder);
  if (link.folder == Folder::kSticky) {
    ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
  } else {
    GiveToNobody(folder);
  }
  std::string target = victim;
  if (link.through_nobody) {
    target = folder + "/relay";
    std::filesystem::create_symlink("../victim", target);
    GiveToNobody(target);
  }
  const std::string planted = folder + "/" + link.log;
  std::filesystem::create_symlink(target, planted);
  if (link.owner == LinkOwner::kNobody) GiveToNobody(planted);

  ChildOptions options;
  options.directory = folder;
  std::optional<ReachableProgram> reachable;
  std::string program = VELKD_PATH;
  if (link.run_as_nobody) {
    options.user = nobody_;
    program = reachable.emplace(VELKD_PATH).Path();
  }
  const bool event_log = std::string(link.log) == "velkd.log";
  auto velkd = Start({event_log ? "-r" : "-h"}, options, program);
  if (event_log && link.followed) {
    ASSERT_TRUE(WaitUntil([&] { return Lines(ReadFile(victim)).size() >= 2; }, 5s)) << velkd->Output();
    velkd->Signal(SIGTERM);
  }
  const std::optional<int> status = velkd->Wait(5s);
  const std::string output = velkd->Output();

  struct stat info {};
  ASSERT_EQ(::stat(victim.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600U);
  if (!link.followed) {
    EXPECT_EQ(ReadFile(victim), kSecret) << "the victim was written";
    if (event_log) {
      EXPECT_EQ(status, 1);
      EXPECT_TRUE(std::regex_match(output, std::regex(kUnableToOpenEventLog))) << output;
      EXPECT_EQ(ReadFile(folder + "/velklog.txt"), "") << "no handler may run";
    } else {
      EXPECT_EQ(status, 217);
      EXPECT_TRUE(std::regex_match(output, std::regex(UnhandledReportPattern("Access denied")))) << output;
    }
  } else if (event_log) {
    EXPECT_EQ(status, 0) << output;
    for (const std::string& line : Lines(ReadFile(victim))) EXPECT_TRUE(line.starts_with("velkd [")) << line;
  } else {
    EXPECT_EQ(status, 0) << output;
    EXPECT_TRUE(output.starts_with("Usage: ")) << output;
    EXPECT_EQ(ReadFile(victim), "") << "the target is emptied";
  }
  EXPECT_TRUE(std::filesystem::is_symlink(planted)) << "the link itself was replaced";
}

INSTANTIATE_TEST_SUITE_P(
    Links, PlantedLinkTest,
    ::testing::Values(
        PlantedLink{"NobodysLogInAStickyFolder", Folder::kSticky, "velklog.txt", LinkOwner::kNobody, false, false,
                    false},
        PlantedLink{"NobodysLogInNobodysFolder", Folder::kOwnedByNobody, "velklog.txt", LinkOwner::kNobody, false,
                    false, false},
        PlantedLink{"NobodysEventLogInAStickyFolder", Folder::kSticky, "velkd.log", LinkOwner::kNobody, false, false,
                    false},
        PlantedLink{"NobodysEventLogInNobodysFolder", Folder::kOwnedByNobody, "velkd.log", LinkOwner::kNobody, false,
                    false, false},
        PlantedLink{"RootsLinkToNobodysLink", Folder::kSticky, "velklog.txt", LinkOwner::kRoot, false, true, false},
        PlantedLink{"RootsLog", Folder::kSticky, "velklog.txt", LinkOwner::kRoot, false, false, true},
        PlantedLink{"RootsEventLog", Folder::kSticky, "velkd.log", LinkOwner::kRoot, false, false, true},
        PlantedLink{"TheUsersOwnLog", Folder::kOwnedByNobody, "velklog.txt", LinkOwner::kNobody, true, false, true},
        PlantedLink{"TheUsersOwnEventLog", Folder::kOwnedByNobody, "velkd.log", LinkOwner::kNobody, true, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velk::testing
