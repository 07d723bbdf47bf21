// Which command a command line selects.
//
// Every parameter is examined, wherever it stands. "-x" names the letter x,
// and "-word" a word; "--word" and "--word=value" name a word. These compare
// case-sensitively, and letters never combine ("-rb" names nothing). "/word"
// names install or uninstall in any letter case, and nothing else. When
// several commands are named, install wins over uninstall and uninstall over
// run; anything else asks for help.
#pragma once

#include <span>
#include <string_view>

namespace velk::daemons {

enum class Command { kInstall, kUninstall, kRun, kHelp };

struct CommandChoice {
  Command command;
  bool background;  // "-b" or the word background: detach before running

  bool operator==(const CommandChoice&) const = default;
};

CommandChoice MatchCommand(std::span<const std::string_view> parameters) noexcept;

}  // namespace velk::daemons
