// The event log's name and identification when velkd is started from a file
// that is gone: a copy unlinked before the exec, and a memory file. Both are
// started through /proc/self/fd, as fexecve does.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/velkd_harness.h"

namespace velk::testing {
namespace {

constexpr int kProgramDescriptor = 5;

struct StartedFile {
  const char* name;
  // The program's file, open for exec, made from the built binary in dir.
  int (*make)(const TempDir& dir);
  const char* log_name;  // the event log that the run writes, and its entries' identification
};

void PrintTo(const StartedFile& file, std::ostream* out) { *out << file.name; }

int CopyAs(const TempDir& dir, const std::string& name) {
  const std::string path = dir / name;
  std::filesystem::copy_file(VELKD_PATH, path);
  std::filesystem::permissions(path, std::filesystem::perms(0755));
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

int UnlinkedCopy(const TempDir& dir) {
  const int fd = CopyAs(dir, "velkd");
  std::filesystem::remove(dir / "velkd");
  return fd;
}

// A live file whose name ends as the kernel marks an unlinked one.
int CopyNamedLikeUnlinked(const TempDir& dir) { return CopyAs(dir, "velkd (deleted)"); }

// Written through one descriptor, started through another that is read-only:
// the kernel refuses to start a file that is open for writing.
int MemoryFile(const TempDir& /*dir*/) {
  const int fd = ::memfd_create("velkd", MFD_CLOEXEC);
  const std::string image = ReadFile(VELKD_PATH);
  const bool written = fd >= 0 && ::write(fd, image.data(), image.size()) == static_cast<ssize_t>(image.size());
  const int program = written ? ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC) : -1;
  if (fd >= 0) ::close(fd);
  return program;
}

class StartedFileTest : public VelkdTest, public ::testing::WithParamInterface<StartedFile> {};

TEST_P(StartedFileTest, NamesTheEventLogAfterTheFileAsItWasStarted) {
  // The program lives in a folder of its own, so that only the run's files
  // are in the test's.
  const TempDir programs;
  const int fd = GetParam().make(programs);
  ASSERT_GE(fd, 0) << "cannot make the program's file";
  ChildOptions options;
  options.inherited_descriptor = fd;
  options.inherited_as = kProgramDescriptor;
  auto velkd = Start({"-r"}, options, "/proc/self/fd/" + std::to_string(kProgramDescriptor));
  ::close(fd);
  ASSERT_TRUE(WaitUntil([&] { return HeartbeatLines() >= 1; }, 5s)) << velkd->Output();
  velkd->Signal(SIGTERM);
  ASSERT_EQ(velkd->Wait(5s), 0);

  const std::string log_name = GetParam().log_name;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{log_name + ".log", "velklog.txt"}));
  const std::vector<std::string> lines = Lines(ReadFile(dir_ / (log_name + ".log")));
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) EXPECT_TRUE(line.starts_with(log_name + " [")) << line;
  EXPECT_EQ(StatusesOf(EventEntries(log_name)).back(), "Stopped");
}

INSTANTIATE_TEST_SUITE_P(Files, StartedFileTest,
                         ::testing::Values(StartedFile{"UnlinkedCopy", &UnlinkedCopy, "velkd"},
                                           StartedFile{"MemoryFile", &MemoryFile, "velkd"},
                                           StartedFile{"LiveFileNamedLikeAnUnlinkedOne", &CopyNamedLikeUnlinked,
                                                       "velkd (deleted)"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The help text keeps the path as the kernel reports it, mark and all.
TEST_F(VelkdTest, HelpShowsTheUnlinkedPathAsTheKernelReportsIt) {
  const TempDir programs;
  const int fd = UnlinkedCopy(programs);
  ASSERT_GE(fd, 0);
  ChildOptions options;
  options.inherited_descriptor = fd;
  options.inherited_as = kProgramDescriptor;
  auto velkd = Start({"-h"}, options, "/proc/self/fd/" + std::to_string(kProgramDescriptor));
  ::close(fd);
  ASSERT_EQ(velkd->Wait(5s), 0);
  const std::string first = velkd->Output().substr(0, velkd->Output().find('\n'));
  EXPECT_EQ(first, "Usage: " + (programs / "velkd") + " (deleted) [command]");
}

}  // namespace
}  // namespace velk::testing
