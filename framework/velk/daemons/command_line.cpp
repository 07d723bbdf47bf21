#include "velk/daemons/command_line.h"

#include "velk/rtl/letter_case.h"

namespace velk::daemons {

namespace {

bool IsOption(std::string_view parameter, char letter, std::string_view word) noexcept {
  if (parameter.starts_with("--")) {
    std::string_view name = parameter.substr(2);
    return name.substr(0, name.find('=')) == word;
  }
  if (!parameter.starts_with('-')) return false;
  const std::string_view name = parameter.substr(1);
  return (name.size() == 1 && name.front() == letter) || name == word;
}

bool HasOption(std::span<const std::string_view> parameters, char letter, std::string_view word) noexcept {
  for (std::string_view parameter : parameters) {
    if (IsOption(parameter, letter, word)) return true;
  }
  return false;
}

bool HasSlashWord(std::span<const std::string_view> parameters, std::string_view word) noexcept {
  for (std::string_view parameter : parameters) {
    if (parameter.starts_with('/') && rtl::SameText(parameter.substr(1), word)) return true;
  }
  return false;
}

bool Names(std::span<const std::string_view> parameters, char letter, std::string_view word) noexcept {
  return HasOption(parameters, letter, word) || HasSlashWord(parameters, word);
}

}  // namespace

CommandChoice MatchCommand(std::span<const std::string_view> parameters) noexcept {
  const bool background = HasOption(parameters, 'b', "background");
  if (Names(parameters, 'i', "install")) return {Command::kInstall, background};
  if (Names(parameters, 'u', "uninstall")) return {Command::kUninstall, background};
  if (HasOption(parameters, 'r', "run")) return {Command::kRun, background};
  return {Command::kHelp, background};
}

}  // namespace velk::daemons
