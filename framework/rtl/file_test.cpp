#include "framework/rtl/file.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace velk::rtl {
namespace {

using velk::testing::TempDir;
using velk::testing::WriteFile;

struct PrefixCase {
  std::size_t file_size;
  std::size_t limit;
};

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
                                           PrefixCase{20000, 5000}, PrefixCase{20000, 8192}, PrefixCase{10, 3}));

TEST(ReadFilePrefix, AMissingFileGivesNothing) {
  TempDir dir;
  EXPECT_FALSE(ReadFilePrefix((dir / "absent").c_str(), 100).has_value());
}

}  // namespace
}  // namespace velk::rtl
