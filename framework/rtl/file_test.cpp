#include "framework/rtl/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <ostream>
#include <string>

#include "framework/rtl/system_error.h"
#include "tests/support/param_name.h"
#include "tests/support/temp_dir.h"

namespace velk::rtl {
namespace {

using velk::testing::TempDir;
using velk::testing::WriteFile;

struct PrefixCase {
  std::size_t file_size;
  std::size_t limit;
};

void PrintTo(const PrefixCase& c, std::ostream* out) { *out << c.file_size << " bytes, limit " << c.limit; }

class ReadFilePrefixTest : public ::testing::TestWithParam<PrefixCase> {};

// Sizes around the growth steps of the read buffer and around the limit:
// every byte up to the limit arrives, in order, and nothing past it.
TEST_P(ReadFilePrefixTest, ReturnsExactlyTheFirstBytesUpToTheLimit) {
  const PrefixCase c = GetParam();
  TempDir dir;
  std::string content(c.file_size, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  WriteFile(dir / "data", content);

  const auto read = ReadFilePrefix((dir / "data").c_str(), c.limit);

  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, content.substr(0, c.limit));
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReadFilePrefixTest,
                         ::testing::Values(PrefixCase{0, 100}, PrefixCase{1, 100}, PrefixCase{4095, 1 << 16},
                                           PrefixCase{4096, 1 << 16}, PrefixCase{4097, 1 << 16},
                                           PrefixCase{20000, 1 << 16}, PrefixCase{20000, 20000},
                                           PrefixCase{20000, 5000}, PrefixCase{20000, 8192}, PrefixCase{10, 3}),
                         velk::testing::PrintedParamName{});

// Only a regular file is read; the open of a FIFO without a writer, which
// would otherwise wait for ever, gives nothing at once.
TEST(ReadFilePrefix, AnythingButARegularFileGivesNothing) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0666), 0);
  std::filesystem::create_directory(dir / "folder");
  for (const std::string& path : {dir / "absent", dir / "fifo", dir / "folder", std::string("/dev/null")}) {
    EXPECT_FALSE(ReadFilePrefix(path.c_str(), 100).has_value()) << path;
  }
}

TEST(Truncate, CutsARegularFileAndLeavesOtherFilesAlone) {
  TempDir dir;
  WriteFile(dir / "data", "old content\n");
  const File data = OpenFile((dir / "data").c_str(), O_WRONLY, 0);
  ASSERT_TRUE(Truncate(data.Descriptor()));
  EXPECT_EQ(std::filesystem::file_size(dir / "data"), 0U);
  const File null = OpenFile("/dev/null", O_WRONLY, 0);
  EXPECT_TRUE(Truncate(null.Descriptor()));
}

// The process's own links, in a chain across folders: each relative target
// is resolved in the folder of its link, a dangling link creates its
// target, and a loop ends with ELOOP, as the kernel's own lookup does.
TEST(OpenFollowingOwnLinks, FollowsTheProcesssOwnLinksAsTheKernelWould) {
  TempDir dir;
  std::filesystem::create_directories(dir / "a/b");
  WriteFile(dir / "a/b/file", "old\n");
  std::filesystem::create_symlink("a/hop", dir / "log");
  std::filesystem::create_symlink("b/file", dir / "a/hop");
  int error = 0;
  File file = OpenFollowingOwnLinks((dir / "log").c_str(), O_WRONLY | O_TRUNC, 0, &error);
  ASSERT_TRUE(file.IsOpen()) << SysErrorMessage(error);
  EXPECT_EQ(std::filesystem::file_size(dir / "a/b/file"), 0U);

  std::filesystem::create_symlink("b/new", dir / "a/dangling");
  file = OpenFollowingOwnLinks((dir / "a/dangling").c_str(), O_WRONLY | O_CREAT, 0600, &error);
  ASSERT_TRUE(file.IsOpen()) << SysErrorMessage(error);
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "a/b/new"));

  std::filesystem::create_symlink("loop", dir / "loop");
  file = OpenFollowingOwnLinks((dir / "loop").c_str(), O_WRONLY | O_CREAT, 0600, &error);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(error, ELOOP);
}

}  // namespace
}  // namespace velk::rtl
