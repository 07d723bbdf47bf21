/*
 * Checks that only ASCII letters lose their case, in comparison and in conversion, with bytes
 * chosen from just outside the letter ranges.
 */
#include "velk/rtl/letter_case.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string_view>

#include "tests/support/param_name.h"

namespace velk::rtl {
namespace {

struct SameTextCase {
  // Views of string literals, which live as long as the program; a view of a temporary string
  // would dangle by the time the test runs.
  std::string_view a;
  std::string_view b;
  bool same;
};

void PrintTo(const SameTextCase& c, std::ostream* out) {
  *out << ::testing::PrintToString(c.a) << (c.same ? " is " : " is not ") << ::testing::PrintToString(c.b);
}

class SameTextTest : public ::testing::TestWithParam<SameTextCase> {};

TEST_P(SameTextTest, IgnoresTheCaseOfAsciiLettersOnly) {
  const SameTextCase c = GetParam();
  EXPECT_EQ(SameText(c.a, c.b), c.same) << c.a << " / " << c.b;
  // Swapped as well, so that a prefix is refused whichever side is the shorter one.
  EXPECT_EQ(SameText(c.b, c.a), c.same) << c.b << " / " << c.a;
}

// The bytes one bit 0x20 apart that are not letters must stay apart, and a
// prefix is not the same text.
INSTANTIATE_TEST_SUITE_P(Table, SameTextTest,
                         ::testing::Values(SameTextCase{"TDaemon1", "tdaemon1", true},
                                           SameTextCase{"install", "INSTALL", true}, SameTextCase{"", "", true},
                                           SameTextCase{"run", "running", false}, SameTextCase{"run", "", false},
                                           SameTextCase{"[", "{", false}, SameTextCase{"@", "`", false},
                                           SameTextCase{"^", "~", false}, SameTextCase{"\xC9t\xC9", "\xE9t\xE9", false},
                                           SameTextCase{"Z", "z", true}, SameTextCase{"A1_", "a1_", true}),
                         velk::testing::PrintedParamName{});

TEST(UpperCaseTest, TurnsOnlyAsciiLettersIntoCapitals) {
  EXPECT_EQ(UpperCase("TDaemon1"), "TDAEMON1");
  // @ and [ stand directly before A and after Z, the backquote and { directly before a and after
  // z, so a range that is off by one shows here.
  EXPECT_EQ(UpperCase("az AZ [{@`}] _09"), "AZ AZ [{@`}] _09");
  EXPECT_EQ(UpperCase("\xC3\xA4x"), "\xC3\xA4X");  // UTF-8 bytes pass unchanged
  EXPECT_EQ(UpperCase(""), "");
}

}  // namespace
}  // namespace velk::rtl
