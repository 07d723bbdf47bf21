// The lines of the text files that the framework writes, and the entries of
// an event log: one parser for every test that reads them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velk::testing {

// The lines of text, without their line ends.
std::vector<std::string> Lines(const std::string& text);

// One entry of an event log: "<identification> [<stamp> <level>] <text>",
// the stamp "yyyy-mm-dd hh:nn:ss.zzz" and the level Info or Error.
struct EventEntry {
  std::string stamp;
  std::string level;
  std::string text;
};

// The entry that line is, or nullopt when it is not one whole entry of the
// program `identification`.
std::optional<EventEntry> ParseEventEntry(const std::string& line, const std::string& identification);

// The entries of an event log's text, each line checked (a test failure
// otherwise) to be one whole entry.
std::vector<EventEntry> ParseEventLog(const std::string& text, const std::string& identification = "velkd");

}  // namespace velk::testing
