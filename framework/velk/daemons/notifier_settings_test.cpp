/*
 * Checks how the service manager's three values become settings, using only given texts and a
 * fixed process id, so the result does not hang on the environment of the test run. One table
 * feeds ManagerAddress and compares the socket address byte for byte, a plain test covers the
 * number parser, and a second table passes all three values together through
 * ParseNotifierSettings. Each table row runs as a test of its own, so one failing row does not
 * hide the others.
 */
#include "velk/daemons/notifier_settings.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>

#include "tests/support/param_name.h"

namespace velk::daemons {
namespace {

using namespace std::string_literals;

// A path must leave one byte for its closing NUL, so the longest valid one has kPathRoom - 1
// characters. An abstract name has no terminator and may fill the whole array.
constexpr std::size_t kPathRoom = sizeof(sockaddr_un::sun_path);

// first, then length - 1 times 'x'.
std::string Name(char first, std::size_t length) {
  // length must be at least 1, as the first character is overwritten.
  std::string name(length, 'x');
  name[0] = first;
  return name;
}

struct AddressCase {
  // A std::string rather than a C string, so that a row can hold an embedded NUL.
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
  // "@velkd/notify" stays 13 bytes, its "@" turned into the NUL that marks an abstract name;
  // "/run/systemd/notify" grows from 19 bytes to 20 with its terminator.
  if (expected[0] == '@') {
    expected[0] = '\0';
  } else {
    expected.push_back('\0');
  }
  // The kernel takes an abstract name's length from the address size, so one byte too many would
  // name a different socket.
  EXPECT_EQ(parsed->size, offsetof(sockaddr_un, sun_path) + expected.size());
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
  // Above the signed 64-bit maximum but within the unsigned one; the last bad value below is 2^64,
  // one more than fits.
  EXPECT_EQ(ParsePositive("9999999999999999999"), 9999999999999999999ULL);
  for (const char* bad : {"", "0", "000", "-1", "+1", " 1", "1 ", "3s", "0x10", "18446744073709551616"}) {
    EXPECT_EQ(ParsePositive(bad), std::nullopt) << bad;
  }
}

constexpr unsigned long long kOwnPid = 4321;

struct SettingsCase {
  const char* name;
  const char* notify_socket;
  const char* watchdog_usec;
  const char* watchdog_pid;
  bool addressed;  // an address comes out
  unsigned long long watchdog_usec_out;
  const char* problem;
};

void PrintTo(const SettingsCase& c, std::ostream* out) { *out << c.name; }

class NotifierSettingsTest : public ::testing::TestWithParam<SettingsCase> {};

// The watchdog is this process's only when the socket is named, the interval
// is valid and WATCHDOG_PID, if set, names this process; the first bad value
// is the problem, and leaves the ones after it unread.
TEST_P(NotifierSettingsTest, SayWhatTheManagerAsksAndWhatWentUnused) {
  const SettingsCase c = GetParam();
  const NotifierSettings settings = ParseNotifierSettings(c.notify_socket, c.watchdog_usec, c.watchdog_pid, kOwnPid);
  // The name is kept even when it names no socket, as in the BadSocket row.
  EXPECT_EQ(settings.socket_name, c.notify_socket);
  EXPECT_EQ(settings.address.has_value(), c.addressed);
  EXPECT_EQ(settings.watchdog_usec, c.watchdog_usec_out);
  EXPECT_EQ(settings.problem, c.problem);
}

// BadSocket spoils all three values and expects only the first to be reported. PidWithoutInterval
// has a bad pid and no problem, since without an interval the pid is not read. The row names
// become test names, so they must be unique and hold no blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Values, NotifierSettingsTest,
    ::testing::Values(SettingsCase{"NoManager", "", "3000000", "4321", false, 0, ""},
                      SettingsCase{"WatchedHere", "/run/notify", "3000000", "4321", true, 3000000, ""},
                      SettingsCase{"WatchedWithoutPid", "@notify", "3000000", "", true, 3000000, ""},
                      SettingsCase{"ListeningUnwatched", "/run/notify", "", "", true, 0, ""},
                      SettingsCase{"PidOfAnotherProcess", "/run/notify", "3000000", "1234", true, 0, ""},
                      SettingsCase{"PidWithoutInterval", "/run/notify", "", "x", true, 0, ""},
                      SettingsCase{"BadSocket", "notify", "3s", "x", false, 0, "Invalid NOTIFY_SOCKET \"notify\""},
                      SettingsCase{"BadInterval", "/run/notify", "3s", "x", true, 0, "Invalid WATCHDOG_USEC \"3s\""},
                      SettingsCase{"BadPid", "/run/notify", "3000000", "43 21", true, 0,
                                   "Invalid WATCHDOG_PID \"43 21\""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velk::daemons
