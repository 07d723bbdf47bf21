#include "velk/rtl/system_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string_view>

#include "tests/support/param_name.h"

namespace velk::rtl {
namespace {

struct MessageCase {
  const char* name;  // of the errno value
  int error;
  std::string_view message;
};

void PrintTo(const MessageCase& c, std::ostream* out) { *out << c.name; }

// The texts that velkd writes for a failed open of its log file, as a user
// and the end-to-end tests read them. The numbers are Linux's own
// (asm-generic/errno-base.h and errno.h), written out so that a change of
// the digits' format shows here.
class OpenErrorMessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(OpenErrorMessageTest, NamesTheCauseInTheProgramsWords) {
  EXPECT_EQ(OpenErrorMessage(GetParam().error), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Table, OpenErrorMessageTest,
                         ::testing::Values(MessageCase{"EACCES", EACCES, "Access denied"},
                                           MessageCase{"EROFS", EROFS, "Access denied"},
                                           MessageCase{"EISDIR", EISDIR, "Access denied"},
                                           MessageCase{"ENOENT", ENOENT, "File not found"},
                                           MessageCase{"EMFILE", EMFILE, "Too many open files"},
                                           MessageCase{"ENFILE", ENFILE, "Too many open files"},
                                           MessageCase{"EPERM", EPERM, "Unknown Run-Time error : 001"},
                                           MessageCase{"ENXIO", ENXIO, "Unknown Run-Time error : 006"},
                                           MessageCase{"ENOTDIR", ENOTDIR, "Unknown Run-Time error : 020"},
                                           MessageCase{"ENOSPC", ENOSPC, "Unknown Run-Time error : 028"},
                                           MessageCase{"ENAMETOOLONG", ENAMETOOLONG, "Unknown Run-Time error : 036"},
                                           MessageCase{"ELOOP", ELOOP, "Unknown Run-Time error : 040"},
                                           MessageCase{"EDQUOT", EDQUOT, "Unknown Run-Time error : 122"},
                                           MessageCase{"beyond_three_digits", 4242, "Unknown Run-Time error : 4242"}),
                         velk::testing::PrintedParamName{});

// The system's own texts, for the failures that are not an open: a socket
// or a send to the service manager, a zone file that cannot be read, a
// thread that cannot be made.
class SysErrorMessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(SysErrorMessageTest, GivesTheSystemsText) { EXPECT_EQ(SysErrorMessage(GetParam().error), GetParam().message); }

INSTANTIATE_TEST_SUITE_P(Table, SysErrorMessageTest,
                         ::testing::Values(MessageCase{"EAGAIN", EAGAIN, "Resource temporarily unavailable"},
                                           MessageCase{"ENOMEM", ENOMEM, "Cannot allocate memory"},
                                           MessageCase{"ENOENT", ENOENT, "No such file or directory"},
                                           MessageCase{"EACCES", EACCES, "Permission denied"},
                                           MessageCase{"ECONNREFUSED", ECONNREFUSED, "Connection refused"},
                                           MessageCase{"ENOTCONN", ENOTCONN, "Transport endpoint is not connected"},
                                           MessageCase{"EMFILE", EMFILE, "Too many open files"},
                                           MessageCase{"unknown", 4242, "Unknown error 4242"},
                                           MessageCase{"negative", -1, "Unknown error -1"}),
                         velk::testing::PrintedParamName{});

}  // namespace
}  // namespace velk::rtl
