/*
 * Checks ParseTzif on files that BuildTzif makes from a short description, and on one real zone
 * file. The parameterised form suite runs the same content through several versions and layouts,
 * which must all give the same offsets. Single tests then cover what differs between forms: the
 * footer, 64-bit times and truncation. The last suite damages otherwise good files, by overwriting
 * a count or the start of a header or by describing inconsistent content, and expects each to be
 * refused.
 */
#include "velk/rtl/time/tzif.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/param_name.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tzif_builder.h"

namespace velk::rtl {
namespace {

using velk::testing::BuildTzif;
using velk::testing::LayoutOf;
using velk::testing::SetCount;
using velk::testing::TzifContent;

// Positions among the six header counts, as SetCount takes them; they match count(3) and count(4)
// in ReadHeader.
constexpr int kTimeCount = 3;
constexpr int kTypeCount = 4;

// The same content in each form that the reader must handle alike.
struct Form {
  const char* name;
  char version;
  bool slim;
};

void PrintTo(const Form& form, std::ostream* out) { *out << form.name; }

class TzifFormTest : public ::testing::TestWithParam<Form> {
 protected:
  // Takes the content by value, because the version and layout of the current form are written
  // over it before the file is built.
  static std::optional<ZoneRules> Parse(TzifContent content) {
    content.version = GetParam().version;
    content.slim = GetParam().slim;
    return ParseTzif(BuildTzif(content));
  }
};

TEST_P(TzifFormTest, TheLastTransitionAtOrBeforeAnInstantApplies) {
  // A transition is an instant and an index into types; a type is an offset and its
  // daylight-saving flag. So 1000 switches to 7200 and 2000 back to 3600.
  const auto rules = Parse({.transitions = {{1000, 1}, {2000, 0}}, .types = {{3600, false}, {7200, true}}});
  ASSERT_TRUE(rules);
  EXPECT_EQ(rules->OffsetAt(999), 3600);  // before the first: the first standard type
  EXPECT_EQ(rules->OffsetAt(1000), 7200);
  EXPECT_EQ(rules->OffsetAt(1999), 7200);
  EXPECT_EQ(rules->OffsetAt(2000), 3600);
  EXPECT_EQ(rules->OffsetAt(std::int64_t{1} << 40), 3600);
}

TEST_P(TzifFormTest, BeforeTheFirstTransitionTheFirstStandardTypeApplies) {
  // Type 0 is daylight saving, so the initial offset must come from type 1, although type 0 is
  // listed first and is the one the transition uses.
  const auto rules = Parse({.transitions = {{1000, 0}}, .types = {{7200, true}, {-18000, false}}});
  ASSERT_TRUE(rules);
  EXPECT_EQ(rules->OffsetAt(0), -18000);
  EXPECT_EQ(rules->OffsetAt(1000), 7200);
}

TEST_P(TzifFormTest, WithoutTransitionsTheFirstStandardTypeApplies) {
  const auto rules = Parse({.types = {{19800, false}}});
  ASSERT_TRUE(rules);
  EXPECT_EQ(rules->OffsetAt(0), 19800);
}

TEST_P(TzifFormTest, LeapSecondRecordsAreKeptAndLeaveTheOffsetsAlone) {
  // A record holds the clock reading of the leap second and the total correction from then on.
  // Readings include the earlier leap seconds: the second record is 94'694'400 + 1, the third
  // 126'230'400 + 2.
  const auto rules = Parse({.transitions = {{1000, 1}},
                            .types = {{0, false}, {3600, false}},
                            .leaps = {{78'796'800, 1}, {94'694'401, 2}, {126'230'402, 3}}});
  ASSERT_TRUE(rules);
  EXPECT_EQ(rules->OffsetAt(999), 0);
  EXPECT_EQ(rules->OffsetAt(1000), 3600);
  EXPECT_EQ(rules->OffsetAt(200'000'000), 3600);
  // Pairs the two fields so that one comparison checks both. The inserted part is 1 only at the
  // leap second itself and 0 a second later, while the correction stays.
  auto leap = [&](std::int64_t clock) {
    const LeapShift shift = rules->LeapAt(clock);
    return std::pair{shift.correction, shift.inserted};
  };
  EXPECT_EQ(leap(78'796'799), std::pair(0, 0));
  EXPECT_EQ(leap(78'796'800), std::pair(1, 1));
  EXPECT_EQ(leap(78'796'801), std::pair(1, 0));
  EXPECT_EQ(leap(94'694'401), std::pair(2, 1));
  EXPECT_EQ(leap(200'000'000), std::pair(3, 0));
}

INSTANTIATE_TEST_SUITE_P(Forms, TzifFormTest,
                         ::testing::Values(Form{"Version1", '\0', false}, Form{"Version2", '2', false},
                                           Form{"Version2Slim", '2', true}, Form{"Version3", '3', false},
                                           Form{"Version4Slim", '4', true}),
                         [](const ::testing::TestParamInfo<Form>& info) { return info.param.name; });

// 2040-07-01 12:00 and 2041-01-01 12:00 UTC, after a last transition in 2030.
constexpr std::int64_t kSummer2040 = 2'224'756'800;
constexpr std::int64_t kWinter2041 = 2'240'654'400;
constexpr std::int64_t k2030 = 1'893'456'000;

TEST(TzifTest, AfterTheLastTransitionTheFooterRuleApplies) {
  // The last transition leaves 3600 in force, so the 7200 expected in summer 2040 can come only
  // from the footer.
  const auto rules = ParseTzif(BuildTzif(
      {.transitions = {{k2030, 0}}, .types = {{3600, false}, {7200, true}}, .footer = "CET-1CEST,M3.5.0,M10.5.0/3"}));
  ASSERT_TRUE(rules);
  EXPECT_EQ(rules->OffsetAt(k2030), 3600);
  EXPECT_EQ(rules->OffsetAt(kSummer2040), 7200);
  EXPECT_EQ(rules->OffsetAt(kWinter2041), 3600);
}

TEST(TzifTest, WithoutTransitionsTheFirstStandardTypeAppliesDespiteAFooter) {
  // July 1 is J182, between J80 and J264, so the footer would give 16200 here; 12600 shows that it
  // is not consulted without a transition.
  const auto rules = ParseTzif(BuildTzif({.types = {{12600, false}}, .footer = "<+0330>-3:30<+0430>,J80/0,J264/0"}));
  ASSERT_TRUE(rules);
  EXPECT_EQ(rules->OffsetAt(kSummer2040), 12600);
}

// A footer that is not a rule leaves the transitions alone in force.
TEST(TzifTest, AMissingEmptyOrMalformedFooterLeavesTheTransitionsAlone) {
  const TzifContent content{.transitions = {{k2030, 1}}, .types = {{3600, false}, {7200, true}}};
  std::string whole = BuildTzif(content);
  const std::size_t footer = LayoutOf(whole).footer;
  // In order: no footer at all, only its opening newline, the footer written when none is given, a
  // daylight name without dates, month 13, and a start without an end.
  for (const std::string& file :
       {whole.substr(0, footer), whole.substr(0, footer + 1), whole,
        BuildTzif({.transitions = content.transitions, .types = content.types, .footer = "CET-1CEST"}),
        BuildTzif({.transitions = content.transitions, .types = content.types, .footer = "CET-1CEST,M3.5.0,M13.5.0"}),
        BuildTzif({.transitions = content.transitions, .types = content.types, .footer = "CET-1CEST,M3.5.0"}) + "\n"}) {
    const auto rules = ParseTzif(file);
    ASSERT_TRUE(rules) << file.size();
    EXPECT_EQ(rules->OffsetAt(k2030 - 1), 3600);
    // A winter instant tells the cases apart: a central European rule would give 3600, the last
    // transition gives 7200.
    EXPECT_EQ(rules->OffsetAt(kWinter2041), 7200);
  }
}

TEST(TzifTest, TransitionsBeyond2038ComeFromTheWideBlock) {
  const TzifContent content{.transitions = {{1000, 1}, {kSummer2040, 0}}, .types = {{0, false}, {3600, true}}};
  const auto wide = ParseTzif(BuildTzif(content));
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->OffsetAt(kSummer2040 - 1), 3600);
  EXPECT_EQ(wide->OffsetAt(kSummer2040), 0);
  // 2'224'756'800 exceeds the 32-bit maximum of 2'147'483'647, so a version 1 block cannot hold
  // the second transition and the offset set at 1000 stays in force.
  const auto narrow =
      ParseTzif(BuildTzif({.version = '\0', .transitions = content.transitions, .types = content.types}));
  ASSERT_TRUE(narrow);
  EXPECT_EQ(narrow->OffsetAt(kSummer2040), 3600);
}

TEST(TzifTest, ARealZoneFileParses) {
  const auto rules = ParseTzif(velk::testing::ReadFile(std::string(VELK_TEST_DATA) + "/zoneinfo/Europe/Berlin"));
  ASSERT_TRUE(rules);
  EXPECT_EQ(rules->OffsetAt(1'405'155'903), 7200);  // 2014-07-12 summer
  EXPECT_EQ(rules->OffsetAt(1'419'984'000), 3600);  // 2014-12-31 winter
  EXPECT_EQ(rules->OffsetAt(kSummer2040), 7200);    // from the footer
}

TEST(TzifTest, EveryTruncationOfAValidFileIsRejectedUntilItsBlockIsWhole) {
  for (char version : {'\0', '2'}) {
    const std::string file =
        BuildTzif({.version = version, .transitions = {{1000, 1}, {2000, 0}}, .types = {{3600, false}, {7200, true}}});
    // A version 2 file is whole once its second block is, since a damaged footer does not cause a
    // refusal; a version 1 file needs every byte.
    const std::size_t whole = version == '\0' ? file.size() : LayoutOf(file).footer;
    for (std::size_t size = 0; size < whole; ++size) {
      // The unary plus prints the version as a number, because a zero char would put an
      // unprintable byte in the message.
      EXPECT_FALSE(ParseTzif(std::string_view(file).substr(0, size))) << "version " << +version << " cut to " << size;
    }
    // Bytes after the block that is read (a footer, data of later versions) do not matter.
    EXPECT_TRUE(ParseTzif(file + "TZif2 and more"));
  }
}

struct BadFile {
  const char* what;
  // A std::string and not a char pointer, because the files contain zero bytes and a pointer would
  // lose their length.
  std::string bytes;
};

void PrintTo(const BadFile& file, std::ostream* out) { *out << file.what; }

class TzifRejectsTest : public ::testing::TestWithParam<BadFile> {};

TEST_P(TzifRejectsTest, GivesNoRules) { EXPECT_FALSE(ParseTzif(GetParam().bytes)) << GetParam().what; }

const TzifContent kTwoTransitions{.transitions = {{1000, 1}, {2000, 0}}, .types = {{3600, false}, {7200, true}}};

// Only the count changes, not the data. Three transitions instead of two make a first block claim
// 5 bytes more, a 4-byte time and an index: a version 1 file then falls short, and in version 2
// the second header is looked for 5 bytes too late.
std::string WithCount(int index, std::uint32_t value, bool second_header = false, char version = '2') {
  TzifContent content = kTwoTransitions;
  content.version = version;
  std::string file = BuildTzif(content);
  SetCount(file, second_header ? LayoutOf(file).second_header : 0, index, value);
  return file;
}

// magic must have five characters, the four of the signature and the version byte, so that the
// replacement keeps the length and the later positions.
std::string WithMagic(const char* magic, bool second_header = false) {
  std::string file = BuildTzif({.types = {{0, false}}});
  file.replace(second_header ? LayoutOf(file).second_header : 0, 5, magic);
  return file;
}

std::string Made(TzifContent content, char version = '2') {
  content.version = version;
  return BuildTzif(content);
}

// The leap count 0x20000000 times the 8 bytes of a record is exactly 2^32, which would wrap to 0
// in 32-bit arithmetic and seem to fit; the case holds the block size to 64 bits.
INSTANTIATE_TEST_SUITE_P(
    Malformed, TzifRejectsTest,
    ::testing::Values(
        BadFile{"empty", ""}, BadFile{"not TZif", WithMagic("TZIF2")}, BadFile{"no types", Made({})},
        BadFile{"transition count beyond the data", WithCount(kTimeCount, 3)},
        BadFile{"huge transition count", WithCount(kTimeCount, 0xFFFFFFFF)},
        BadFile{"huge type count", WithCount(kTypeCount, 0xFFFFFFFF)},
        BadFile{"huge leap count", WithCount(2, 0x20000000)},
        BadFile{"type index out of range", Made({.transitions = {{1000, 2}}, .types = {{0, false}, {3600, true}}})},
        BadFile{"transitions out of order", Made({.transitions = {{2000, 0}, {1000, 0}}, .types = {{0, false}}})},
        BadFile{"version 1: transition count beyond the data", WithCount(kTimeCount, 3, false, '\0')},
        BadFile{"version 1: type index out of range",
                Made({.transitions = {{1000, 2}}, .types = {{0, false}, {3600, true}}}, '\0')},
        BadFile{"version byte neither 0 nor 2 and above", WithMagic("TZif1")},
        BadFile{"second header not TZif", WithMagic("TZIF2", true)},
        BadFile{"second header of another version", WithMagic("TZif3", true)},
        BadFile{"second block: no types", WithCount(kTypeCount, 0, true)},
        BadFile{"second block: transition count beyond the data", WithCount(kTimeCount, 3, true)},
        BadFile{"second block: huge leap count", WithCount(2, 0x20000000, true)},
        BadFile{"second block: flags beyond the data", WithCount(0, 100, true)}),
    [](const ::testing::TestParamInfo<BadFile>& info) { return velk::testing::ParamName(info.param.what); });

}  // namespace
}  // namespace velk::rtl
