/*
 * Splits text into lines and reads event log entries from them with one regular expression.
 * ParseEventLog runs each line through ParseEventEntry and reports a mismatch as a non-fatal test
 * failure, so the remaining lines are still parsed.
 */
#include "tests/support/event_lines.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace velk::testing {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::optional<EventEntry> ParseEventEntry(const std::string& line, const std::string& identification) {
  // What follows the identification.
  static const std::regex kPattern(R"( \[(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}) (Info|Error)\] (.*))");
  // The identification is compared literally, outside the pattern, so characters special to a
  // regular expression need no escaping.
  if (!line.starts_with(identification)) return std::nullopt;
  const std::string rest = line.substr(identification.size());
  std::smatch match;
  if (!std::regex_match(rest, match, kPattern)) return std::nullopt;
  return EventEntry{match[1], match[2], match[3]};
}

std::vector<EventEntry> ParseEventLog(const std::string& text, const std::string& identification) {
  std::vector<EventEntry> entries;
  for (const std::string& line : Lines(text)) {
    std::optional<EventEntry> entry = ParseEventEntry(line, identification);
    EXPECT_TRUE(entry.has_value()) << line;
    // An empty entry stands in for a bad line, keeping entry indexes equal to line indexes.
    entries.push_back(entry.value_or(EventEntry{}));
  }
  return entries;
}

}  // namespace velk::testing
