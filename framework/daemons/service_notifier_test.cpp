/*
 * Checks how a string becomes a socket address through ManagerAddress, and which strings
 * ParsePositive takes as a number. The address cases run from one table: each rebuilds the
 * expected bytes from its own input and compares them with the bytes and size that came back. An
 * input marked invalid has to give nullopt, and its case ends there.
 */
#include "framework/daemons/service_notifier.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>

#include "tests/support/param_name.h"

namespace velk::daemons {
namespace {

using namespace std::string_literals;

// 108 on Linux. A path also stores a terminating NUL, so 107 characters are the longest that fit;
// in an "@name" the NUL takes the place of the "@", so all 108 fit.
constexpr std::size_t kPathRoom = sizeof(sockaddr_un::sun_path);

// first, then length - 1 times 'x'.
std::string Name(char first, std::size_t length) {
  // length must be at least 1, as the first character is overwritten next.
  std::string name(length, 'x');
  name[0] = first;
  return name;
}

struct AddressCase {
  std::string value;
  bool valid;
};

void PrintTo(const AddressCase& c, std::ostream* out) {
  *out << ::testing::PrintToString(c.value) << (c.valid ? "" : " (invalid)");
}

class ManagerAddressTest : public ::testing::TestWithParam<AddressCase> {};

// "@name" is the abstract name without its "@"; anything else valid is the
// path as given.
TEST_P(ManagerAddressTest, NamesAPathOrAnAbstractSocket) {
  const AddressCase c = GetParam();
  const std::optional<rtl::UnixAddress> parsed = ManagerAddress(c.value);
  ASSERT_EQ(parsed.has_value(), c.valid);
  if (!parsed) return;
  std::string expected = c.value;
  if (expected[0] == '@') {
    expected[0] = '\0';
  } else {
    // "/run/systemd/notify" has 19 characters and so counts 20 bytes, while "@velkd/notify" keeps
    // its 13.
    expected.push_back('\0');
  }
  EXPECT_EQ(parsed->size, offsetof(sockaddr_un, sun_path) + expected.size());
  // The explicit length matters: without it the string would end at the first NUL, which for an
  // abstract name is its first byte.
  EXPECT_EQ(std::string(parsed->address.sun_path, expected.size()), expected);
}

INSTANTIATE_TEST_SUITE_P(Values, ManagerAddressTest,
                         ::testing::Values(AddressCase{"/run/systemd/notify", true}, AddressCase{"@velkd/notify", true},
                                           AddressCase{Name('/', kPathRoom - 1), true},
                                           AddressCase{Name('/', kPathRoom), false},
                                           AddressCase{Name('@', kPathRoom), true},
                                           AddressCase{Name('@', kPathRoom + 1), false},
                                           AddressCase{"run/notify", false}, AddressCase{"", false},
                                           AddressCase{"@", false}, AddressCase{"/", false},
                                           AddressCase{"/run/\0notify"s, false}, AddressCase{"vsock:2:1234", false}),
                         velk::testing::PrintedParamName{});

TEST(ParsePositiveTest, TakesOnlyAPlainDecimalAboveZero) {
  EXPECT_EQ(ParsePositive("3000000"), 3000000U);
  EXPECT_EQ(ParsePositive("1"), 1U);
  EXPECT_EQ(ParsePositive("9999999999999999999"), 9999999999999999999ULL);
  // The last value is 2 to the power of 64, one more than 64 bits hold.
  for (const char* bad : {"", "0", "000", "-1", "+1", " 1", "1 ", "3s", "0x10", "18446744073709551616"}) {
    EXPECT_EQ(ParsePositive(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace velk::daemons
