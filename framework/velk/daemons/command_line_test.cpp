#include "velk/daemons/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/param_name.h"

namespace velk::daemons {
namespace {

struct CommandCase {
  std::vector<std::string_view> parameters;
  Command command;
  bool background = false;
};

void PrintTo(const CommandCase& c, std::ostream* out) {
  for (std::string_view parameter : c.parameters) *out << "'" << parameter << "' ";
}

class MatchCommandTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(MatchCommandTest, SelectsTheCommand) {
  const CommandChoice choice = MatchCommand(GetParam().parameters);
  EXPECT_EQ(choice, (CommandChoice{GetParam().command, GetParam().background}));
}

using enum Command;

INSTANTIATE_TEST_SUITE_P(
    Table, MatchCommandTest,
    ::testing::Values(
        // Help: nothing, help itself, and everything that names no command.
        CommandCase{{}, kHelp}, CommandCase{{"-h"}, kHelp}, CommandCase{{"--help"}, kHelp}, CommandCase{{"-R"}, kHelp},
        CommandCase{{"-rb"}, kHelp}, CommandCase{{"/run"}, kHelp}, CommandCase{{"-b"}, kHelp, true},
        CommandCase{{"run"}, kHelp}, CommandCase{{"--r"}, kHelp}, CommandCase{{"-run=now"}, kHelp},
        CommandCase{{"---run"}, kHelp}, CommandCase{{"-"}, kHelp}, CommandCase{{"--RUN"}, kHelp},
        CommandCase{{"-I"}, kHelp}, CommandCase{{"/i"}, kHelp},
        // Run, with one or two dashes, a word cut at "=", anywhere on the line.
        CommandCase{{"-r"}, kRun}, CommandCase{{"--run"}, kRun}, CommandCase{{"-run"}, kRun},
        CommandCase{{"--run=now"}, kRun}, CommandCase{{"x", "y", "-r"}, kRun}, CommandCase{{"-r", "-b"}, kRun, true},
        CommandCase{{"-b", "--run"}, kRun, true}, CommandCase{{"-r", "--background"}, kRun, true},
        CommandCase{{"-r", "-background"}, kRun, true}, CommandCase{{"-r", "--background=yes"}, kRun, true},
        CommandCase{{"-r", "-B"}, kRun},
        // Install and uninstall, also after "/" in any letter case.
        CommandCase{{"-i"}, kInstall}, CommandCase{{"--install"}, kInstall}, CommandCase{{"-install"}, kInstall},
        CommandCase{{"/install"}, kInstall}, CommandCase{{"/INSTALL"}, kInstall}, CommandCase{{"/InStAlL"}, kInstall},
        CommandCase{{"-u"}, kUninstall}, CommandCase{{"--uninstall"}, kUninstall},
        CommandCase{{"/UnInstall"}, kUninstall}, CommandCase{{"--uninstall=x"}, kUninstall},
        // Precedence: install over uninstall over run.
        CommandCase{{"-r", "-i"}, kInstall}, CommandCase{{"-u", "-i"}, kInstall}, CommandCase{{"-r", "-u"}, kUninstall},
        CommandCase{{"-r", "/uninstall"}, kUninstall}, CommandCase{{"-r", "-u", "-i"}, kInstall}),
    velk::testing::PrintedParamName{});

}  // namespace
}  // namespace velk::daemons
