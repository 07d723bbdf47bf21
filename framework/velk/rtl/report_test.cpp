/*
 * Checks the exception reports on errors that were really thrown. Raised supplies each error with
 * a recorded address and stack, and since these differ between builds and runs, the expected texts
 * are put together from the error's own address and not from constants.
 */
#include "velk/rtl/report.h"

#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>

#include "tests/support/param_name.h"
#include "velk/rtl/exception.h"

namespace velk::rtl {
namespace {

// Throws and catches, because the address and the frames are recorded on raising. The error is
// returned as a copy, since the caught object ends with its handler.
EInOutError Raised(const std::string& message) {
  try {
    Raise<EInOutError>(message);
  } catch (const EInOutError& error) {
    return error;
  }
}

TEST(ExceptionTest, RaiseRecordsTheRaiseSiteAndTheStackAboveIt) {
  const EInOutError error = Raised("Access denied");
  EXPECT_EQ(error.ClassName(), "EInOutError");
  EXPECT_EQ(error.Message(), "Access denied");
  EXPECT_NE(error.Address(), nullptr);
  ASSERT_FALSE(error.Frames().empty());
}

TEST(ReportTest, HexAddressIsSixteenUpperCaseDigits) {
  EXPECT_EQ(HexAddress(reinterpret_cast<const void*>(0x4011a3)), "00000000004011A3");
  EXPECT_EQ(HexAddress(nullptr), "0000000000000000");
}

struct CommandReportCase {
  std::string message;
  std::string expected_tail;  // after "Exception at <address>: EInOutError:\n"
};

void PrintTo(const CommandReportCase& c, std::ostream* out) { *out << ::testing::PrintToString(c.message); }

class CommandReportTest : public ::testing::TestWithParam<CommandReportCase> {};

TEST_P(CommandReportTest, FormatsClassAndMessage) {
  const EInOutError error = Raised(GetParam().message);
  const std::string head = "Exception at " + HexAddress(error.Address()) + ": EInOutError:\n";
  EXPECT_EQ(CommandReport(error), head + GetParam().expected_tail);
}

// Only the last character decides: "a.b" still gets its full stop, and an empty message becomes a
// lone one.
INSTANTIATE_TEST_SUITE_P(Messages, CommandReportTest,
                         ::testing::Values(CommandReportCase{"Access denied", "Access denied."},
                                           CommandReportCase{"No daemon mapper class registered.",
                                                             "No daemon mapper class registered."},
                                           CommandReportCase{"", "."}, CommandReportCase{"a.b", "a.b."}),
                         velk::testing::PrintedParamName{});

TEST(ReportTest, CommandReportIsCutTo255Characters) {
  // The head takes 44 characters, so the full text would be 44 + 300 + 1 = 345; the cut leaves 211
  // of the x.
  const EInOutError error = Raised(std::string(300, 'x'));
  const std::string report = CommandReport(error);
  ASSERT_EQ(report.size(), 255U);
  EXPECT_EQ(report.back(), 'x');  // the cut comes after the appended "."
  EXPECT_TRUE(report.starts_with("Exception at "));
}

TEST(ReportTest, UnhandledReportListsTheFramesAndEndsWithAnEmptyLine) {
  const EInOutError error = Raised("File not found");
  const std::string report = UnhandledReport(error);
  const std::string head =
      "An unhandled exception occurred at $" + HexAddress(error.Address()) + ":\nEInOutError: File not found\n";
  ASSERT_TRUE(report.starts_with(head)) << report;
  ASSERT_TRUE(report.ends_with("\n\n"));
  // Leaves out the head and the line feed of the closing empty line, so that what remains is the
  // frame lines, each with its own line feed.
  const std::string frames = report.substr(head.size(), report.size() - head.size() - 1);
  EXPECT_TRUE(std::regex_match(frames, std::regex("(  \\$[0-9A-F]{16}\n)+"))) << frames;
  // The pattern accepts one frame line or more, so the count is what shows that no frame was
  // dropped or repeated.
  EXPECT_EQ(static_cast<std::size_t>(std::count(frames.begin(), frames.end(), '\n')), error.Frames().size());
}

}  // namespace
}  // namespace velk::rtl
