#include "velk/rtl/text_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/thrown_message.h"
#include "velk/rtl/exception.h"
#include "velk/rtl/system_error.h"

namespace velk::rtl {
namespace {

using velk::testing::ReadFile;
using velk::testing::TempDir;
using velk::testing::ThrownMessage;
using velk::testing::WriteFile;

// The message of the EInOutError that opening path raises.
std::string OpenFailure(const std::string& path) {
  TextFile file;
  file.Assign(path);
  return ThrownMessage<EInOutError>([&] { file.Rewrite(); });
}

class TextFileTest : public ::testing::Test {
 protected:
  std::string Open(TextFile& file) {
    std::string path = dir_ / "velklog.txt";
    file.Assign(path);
    file.Rewrite();
    return path;
  }

  TempDir dir_;
};

TEST_F(TextFileTest, WritesEachLineWithLfAndFlushesAtOnce) {
  TextFile file;
  const std::string path = Open(file);
  file.WriteLine("Start");
  EXPECT_EQ(ReadFile(path), "Start\n");
  file.WriteLine("12-7-14 09:05:03");
  EXPECT_EQ(ReadFile(path), "Start\n12-7-14 09:05:03\n");
}

TEST_F(TextFileTest, LongLinesAndEmptyOnesArriveWhole) {
  TextFile file;
  const std::string path = Open(file);
  const std::string page(4096, 'a');
  const std::string longer(3 * 4096 + 17, 'b');
  file.WriteLine(page);
  file.WriteLine("");
  file.WriteLine(longer);
  EXPECT_EQ(ReadFile(path), page + "\n\n" + longer + "\n");
}

TEST_F(TextFileTest, RewriteEmptiesAnExistingFileAndKeepsItsPermissions) {
  const std::string path = dir_ / "velklog.txt";
  WriteFile(path, "old content\n");
  ::chmod(path.c_str(), 0600);
  TextFile file;
  Open(file);
  EXPECT_EQ(ReadFile(path), "");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600U);
}

TEST_F(TextFileTest, NewFileGets0644LessTheUmask) {
  // umask 0 is what background mode sets; 027 is the systemd unit's.
  for (const auto& [mask, mode] : {std::pair<mode_t, mode_t>{0, 0644}, {022, 0644}, {027, 0640}, {077, 0600}}) {
    std::filesystem::remove(dir_ / "velklog.txt");
    const mode_t saved = ::umask(mask);
    TextFile file;
    const std::string path = Open(file);
    ::umask(saved);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, mode) << "umask " << std::oct << mask;
  }
}

TEST_F(TextFileTest, ALinkIsFollowedAndItsTargetWritten) {
  const std::string target = dir_ / "target.txt";
  WriteFile(target, "old\n");
  std::filesystem::create_symlink(target, dir_ / "velklog.txt");
  TextFile file;
  Open(file);
  file.WriteLine("Start");
  EXPECT_EQ(ReadFile(target), "Start\n");
}

TEST_F(TextFileTest, OpenFailuresNameTheirCause) {
  std::filesystem::create_directory(dir_ / "a-directory");
  std::filesystem::create_symlink(dir_ / "loop", dir_ / "loop");
  EXPECT_EQ(OpenFailure(dir_ / "a-directory"), "Access denied");
  EXPECT_EQ(OpenFailure(dir_ / "loop"), "Unknown Run-Time error : 040");
  EXPECT_EQ(OpenFailure(dir_ / "missing/velklog.txt"), "File not found");
}

TEST_F(TextFileTest, OpenInADeletedWorkingDirectoryIsFileNotFound) {
  const auto saved = std::filesystem::current_path();
  const std::string gone = dir_ / "gone";
  std::filesystem::create_directory(gone);
  ASSERT_EQ(::chdir(gone.c_str()), 0);
  ASSERT_EQ(::rmdir(gone.c_str()), 0);
  const std::string message = OpenFailure("velklog.txt");
  std::filesystem::current_path(saved);
  EXPECT_EQ(message, "File not found");
}

TEST_F(TextFileTest, OpenWithNoDescriptorLeftIsTooManyOpenFiles) {
  // Only the open itself runs under the limit: sanitizer run-times need
  // descriptors of their own while an exception is raised.
  const std::string path = dir_ / "velklog.txt";
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  const int next_free = ::dup(0);
  ASSERT_GE(next_free, 0);
  ::close(next_free);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(next_free);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  const Result<File> file = OpenFile(path.c_str(), O_WRONLY | O_CREAT, 0666);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_FALSE(file->IsOpen());
  EXPECT_EQ(OpenErrorMessage(file.Errno()), "Too many open files");
  EXPECT_EQ(OpenErrorMessage(ENFILE), "Too many open files");
}

TEST_F(TextFileTest, AFullDiskRaisesDiskFull) {
  TextFile file;
  file.Assign("/dev/full");
  file.Rewrite();
  EXPECT_EQ(ThrownMessage<EInOutError>([&] { file.WriteLine("Start"); }), "Disk Full");
}

TEST_F(TextFileTest, AFailedLineIsDroppedAndLaterLinesAreWritten) {
  // A file size limit makes the kernel refuse the write; SIGXFSZ is ignored
  // so that the refusal comes back as an error.
  TextFile file;
  const std::string path = Open(file);
  file.WriteLine("one");
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto* previous = ::signal(SIGXFSZ, SIG_IGN);
  rlimit tight = saved;
  tight.rlim_cur = 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
  const std::string message = ThrownMessage<EInOutError>([&] { file.WriteLine("this line does not fit"); });
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous);
  EXPECT_EQ(message, "Disk Full");
  file.WriteLine("two");
  EXPECT_EQ(ReadFile(path), "one\ntwo\n");
}

TEST_F(TextFileTest, LinesFromManyThreadsAndTwoChannelsNeverInterleave) {
  // Two channels on one file stand for two processes: append mode keeps
  // their lines whole as well, short ones and ones of several hundred bytes.
  TextFile first;
  TextFile second;
  const std::string path = Open(first);
  second.Assign(path);
  second.Rewrite();
  constexpr int kThreads = 4;
  constexpr int kLines = 300;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      TextFile& channel = t % 2 == 0 ? first : second;
      const std::string text =
          "writer " + std::to_string(t) + " " + std::string(100 + t * 400, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) channel.WriteLine(text);
    });
  }
  for (auto& writer : writers) writer.join();

  std::istringstream lines(ReadFile(path));
  std::multiset<std::string> seen;
  for (std::string line; std::getline(lines, line);) seen.insert(line);
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
  for (int t = 0; t < kThreads; ++t) {
    const std::string text =
        "writer " + std::to_string(t) + " " + std::string(100 + t * 400, static_cast<char>('a' + t));
    EXPECT_EQ(seen.count(text), static_cast<std::size_t>(kLines));
  }
}

}  // namespace
}  // namespace velk::rtl
