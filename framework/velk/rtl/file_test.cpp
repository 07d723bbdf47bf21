#include "velk/rtl/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>

#include "tests/support/param_name.h"
#include "tests/support/temp_dir.h"
#include "velk/rtl/system_error.h"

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

  const Result<std::string> read = ReadFilePrefix((dir / "data").c_str(), c.limit);

  ASSERT_TRUE(read.Ok());
  EXPECT_EQ(read.Value(), content.substr(0, c.limit));
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReadFilePrefixTest,
                         ::testing::Values(PrefixCase{0, 100}, PrefixCase{1, 100}, PrefixCase{4095, 1 << 16},
                                           PrefixCase{4096, 1 << 16}, PrefixCase{4097, 1 << 16},
                                           PrefixCase{20000, 1 << 16}, PrefixCase{20000, 20000},
                                           PrefixCase{20000, 5000}, PrefixCase{20000, 8192}, PrefixCase{10, 3}),
                         velk::testing::PrintedParamName{});

// Only a regular file is read; the open of a FIFO without a writer, which
// would otherwise wait for ever, gives nothing at once. What is not a
// regular file fails with EINVAL, apart from the failures of the open,
// which the zone's note tells apart.
TEST(ReadFilePrefix, AnythingButARegularFileGivesNothing) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0666), 0);
  std::filesystem::create_directory(dir / "folder");
  const std::pair<std::string, int> cases[] = {
      {dir / "absent", ENOENT}, {dir / "fifo", EINVAL}, {dir / "folder", EINVAL}, {"/dev/null", EINVAL}};
  for (const auto& [path, error] : cases) {
    const Result<std::string> read = ReadFilePrefix(path.c_str(), 100);
    EXPECT_FALSE(read.Ok()) << path;
    EXPECT_EQ(read.Errno(), error) << path;
  }
}

TEST(Truncate, CutsARegularFileAndLeavesOtherFilesAlone) {
  TempDir dir;
  WriteFile(dir / "data", "old content\n");
  const File data = OpenFile((dir / "data").c_str(), O_WRONLY, 0).Value();
  ASSERT_TRUE(Truncate(data.Descriptor()).Ok());
  EXPECT_EQ(std::filesystem::file_size(dir / "data"), 0U);
  const File null = OpenFile("/dev/null", O_WRONLY, 0).Value();
  EXPECT_TRUE(Truncate(null.Descriptor()).Ok());
}

// A write is all of it or a failure: a part taken fails as a full disk
// does, and a pipe that takes nothing, as a reader that stalls leaves it,
// fails at once.
TEST(WriteOnce, TakesEveryByteOrFails) {
  const File full = OpenFile("/dev/full", O_WRONLY, 0).Value();
  EXPECT_EQ(WriteOnce(full.Descriptor(), "x\n", 2).Errno(), ENOSPC);

  std::array<int, 2> ends{};
  ASSERT_EQ(::pipe2(ends.data(), O_NONBLOCK | O_CLOEXEC), 0);
  const File reader(ends[0]);
  const File writer(ends[1]);
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const int capacity = ::fcntl(writer.Descriptor(), F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  const std::string bytes(static_cast<std::size_t>(capacity), 'x');
  // Every page of the pipe but one filled: the next two pages find room for one.
  ASSERT_TRUE(WriteOnce(writer.Descriptor(), bytes.data(), static_cast<std::size_t>(capacity) - page).Ok());
  EXPECT_EQ(WriteOnce(writer.Descriptor(), bytes.data(), 2 * page).Errno(), ENOSPC);
  EXPECT_EQ(WriteOnce(writer.Descriptor(), bytes.data(), 2 * page).Errno(), EAGAIN);
}

// Two parts go in order in one call, with the same failures as one buffer:
// the second part taken in part fails as a full disk does.
TEST(WriteOnce, TakesTwoPartsInOrderOrFails) {
  const File full = OpenFile("/dev/full", O_WRONLY, 0).Value();
  EXPECT_EQ(WriteOnce(full.Descriptor(), "x", "\n").Errno(), ENOSPC);

  std::array<int, 2> ends{};
  ASSERT_EQ(::pipe2(ends.data(), O_NONBLOCK | O_CLOEXEC), 0);
  const File reader(ends[0]);
  const File writer(ends[1]);
  ASSERT_TRUE(WriteOnce(writer.Descriptor(), "first", "\n").Ok());
  ASSERT_TRUE(WriteOnce(writer.Descriptor(), "", "second\n").Ok());
  std::array<char, 64> read{};
  ASSERT_EQ(::read(reader.Descriptor(), read.data(), read.size()), 13);
  EXPECT_EQ(std::string_view(read.data(), 13), "first\nsecond\n");

  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const int capacity = ::fcntl(writer.Descriptor(), F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  const std::string bytes(static_cast<std::size_t>(capacity), 'x');
  ASSERT_TRUE(WriteOnce(writer.Descriptor(), bytes.data(), static_cast<std::size_t>(capacity) - page).Ok());
  const std::string_view two_pages(bytes.data(), 2 * page);
  EXPECT_EQ(WriteOnce(writer.Descriptor(), "x", two_pages).Errno(), ENOSPC);
  EXPECT_EQ(WriteOnce(writer.Descriptor(), "x", two_pages).Errno(), EAGAIN);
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
  Result<File> file = OpenFollowingOwnLinks((dir / "log").c_str(), O_WRONLY | O_TRUNC, 0);
  ASSERT_TRUE(file->IsOpen()) << SysErrorMessage(file.Errno());
  EXPECT_EQ(std::filesystem::file_size(dir / "a/b/file"), 0U);

  std::filesystem::create_symlink("b/new", dir / "a/dangling");
  file = OpenFollowingOwnLinks((dir / "a/dangling").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_TRUE(file->IsOpen()) << SysErrorMessage(file.Errno());
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "a/b/new"));

  std::filesystem::create_symlink("loop", dir / "loop");
  file = OpenFollowingOwnLinks((dir / "loop").c_str(), O_WRONLY | O_CREAT, 0600);
  EXPECT_FALSE(file->IsOpen());
  EXPECT_EQ(file.Errno(), ELOOP);
}

}  // namespace
}  // namespace velk::rtl
