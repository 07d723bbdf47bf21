/*
 * Checks the time-zone reader on small files built in memory and on one real zone file. MakeTzif
 * writes a well-formed first block, and the tests either look up offsets in the parsed result or
 * damage the bytes and expect no rules. SetCount overwrites a single header count, so a file can
 * claim more than it holds.
 */
#include "framework/rtl/tzif.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace velk::rtl {
namespace {

struct Type {
  std::int32_t offset;
  bool dst;
};

void PutBe32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift & 0xFF);
}

// A version 2 file whose first block holds the given transitions and types.
std::string MakeTzif(const std::vector<std::pair<std::int32_t, std::uint8_t>>& transitions,
                     const std::vector<Type>& types) {
  // Five bytes here and fifteen zeros below make twenty, the position where ParseTzif reads the
  // first count.
  std::string out = "TZif2";
  out.append(15, '\0');
  // The explicit length keeps the embedded NULs; without it the string would end after STD.
  const std::string designations("STD\0DST\0", 8);
  for (std::uint32_t count :
       {0U, 0U, 0U, static_cast<std::uint32_t>(transitions.size()), static_cast<std::uint32_t>(types.size()),
        static_cast<std::uint32_t>(designations.size())}) {
    PutBe32(out, count);
  }
  for (const auto& transition : transitions) PutBe32(out, static_cast<std::uint32_t>(transition.first));
  for (const auto& transition : transitions) out += static_cast<char>(transition.second);
  for (const Type& type : types) {
    PutBe32(out, static_cast<std::uint32_t>(type.offset));
    out += static_cast<char>(type.dst ? 1 : 0);
    // Completes the six-byte type record: four bytes of offset, one daylight flag, and this index
    // into the designations.
    out += '\0';
  }
  out += designations;
  return out;
}

// The index counts the header's 32-bit fields from zero: 3, the transition count, lands on byte
// 32. The data after the header stays as it was.
void SetCount(std::string& file, int index, std::uint32_t value) {
  std::string be;
  PutBe32(be, value);
  file.replace(20 + static_cast<std::size_t>(index) * 4, 4, be);
}

constexpr int kTimeCount = 3;
constexpr int kTypeCount = 4;

TEST(TzifTest, TheLastTransitionAtOrBeforeAnInstantApplies) {
  const auto rules = ParseTzif(MakeTzif({{1000, 1}, {2000, 0}}, {{3600, false}, {7200, true}}));
  ASSERT_TRUE(rules);
  EXPECT_EQ(rules->OffsetAt(999), 3600);  // before the first: the first standard type
  EXPECT_EQ(rules->OffsetAt(1000), 7200);
  EXPECT_EQ(rules->OffsetAt(1999), 7200);
  EXPECT_EQ(rules->OffsetAt(2000), 3600);
  EXPECT_EQ(rules->OffsetAt(std::int64_t{1} << 40), 3600);
}

TEST(TzifTest, BeforeTheFirstTransitionTheFirstStandardTypeApplies) {
  // The daylight type comes first on purpose: the initial offset has to skip it and take -18000,
  // while the transition still refers to type 0.
  const auto rules = ParseTzif(MakeTzif({{1000, 0}}, {{7200, true}, {-18000, false}}));
  ASSERT_TRUE(rules);
  EXPECT_EQ(rules->OffsetAt(0), -18000);
  EXPECT_EQ(rules->OffsetAt(1000), 7200);
}

TEST(TzifTest, WithoutTransitionsTheFirstStandardTypeApplies) {
  const auto rules = ParseTzif(MakeTzif({}, {{19800, false}}));
  ASSERT_TRUE(rules);
  EXPECT_EQ(rules->OffsetAt(0), 19800);
}

TEST(TzifTest, ARealZoneFileParses) {
  const auto rules = ParseTzif(velk::testing::ReadFile(std::string(VELK_TEST_DATA) + "/zoneinfo/Europe/Berlin"));
  ASSERT_TRUE(rules);
  EXPECT_EQ(rules->OffsetAt(1'405'155'903), 7200);  // 2014-07-12 summer
  EXPECT_EQ(rules->OffsetAt(1'419'984'000), 3600);  // 2014-12-31 winter
}

TEST(TzifTest, EveryTruncationOfAValidFileIsRejectedUntilTheFirstBlockIsWhole) {
  // The file has 74 bytes: a 44-byte header, 10 for transitions, 12 for types and 8 for
  // designations. Cuts below 44 fail the header check, and those from 44 to 73 fail the block size
  // check.
  const std::string file = MakeTzif({{1000, 1}, {2000, 0}}, {{3600, false}, {7200, true}});
  for (std::size_t size = 0; size < file.size(); ++size) {
    EXPECT_FALSE(ParseTzif(std::string_view(file).substr(0, size))) << "cut to " << size;
  }
  // Bytes after the first block (a second block, a footer) are ignored.
  EXPECT_TRUE(ParseTzif(file + "TZif2 and more"));
}

struct BadFile {
  const char* what;
  std::string bytes;
};

class TzifRejectsTest : public ::testing::TestWithParam<BadFile> {};

TEST_P(TzifRejectsTest, GivesNoRules) { EXPECT_FALSE(ParseTzif(GetParam().bytes)) << GetParam().what; }

std::string WithCount(int index, std::uint32_t value) {
  std::string file = MakeTzif({{1000, 1}, {2000, 0}}, {{3600, false}, {7200, true}});
  SetCount(file, index, value);
  return file;
}

std::string WithMagic(const char* magic) {
  std::string file = MakeTzif({}, {{0, false}});
  // The replacement has to be four characters long, or the counts behind it would shift.
  file.replace(0, 4, magic);
  return file;
}

// The counts are picked to fail at a boundary or by overflow. Three transitions need a block of 35
// bytes where 30 are present. A leap count of 0x20000000 times 8 is exactly 2 to the 32nd, which
// 32-bit arithmetic would wrap to zero and let through. Type index 2 is the first one past a table
// of two.
INSTANTIATE_TEST_SUITE_P(
    Malformed, TzifRejectsTest,
    ::testing::Values(BadFile{"empty", ""}, BadFile{"not TZif", WithMagic("TZIF")},
                      BadFile{"no types", MakeTzif({}, {})},
                      BadFile{"transition count beyond the data", WithCount(kTimeCount, 3)},
                      BadFile{"huge transition count", WithCount(kTimeCount, 0xFFFFFFFF)},
                      BadFile{"huge type count", WithCount(kTypeCount, 0xFFFFFFFF)},
                      BadFile{"huge leap count", WithCount(2, 0x20000000)},
                      BadFile{"type index out of range", MakeTzif({{1000, 2}}, {{0, false}, {3600, true}})},
                      BadFile{"transitions out of order", MakeTzif({{2000, 0}, {1000, 0}}, {{0, false}})}));

}  // namespace
}  // namespace velk::rtl
