// What the end-to-end tests share: a fresh folder per case, velkd started
// there, and the lines it leaves behind.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace velk::testing {

using namespace std::chrono_literals;

inline const std::regex kTimestampLine("\\d{1,2}-\\d{1,2}-\\d\\d( \\d\\d:\\d\\d:\\d\\d)?");

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Milliseconds of the day from an event stamp "yyyy-mm-dd hh:nn:ss.zzz".
inline long StampMs(const std::string& stamp) {
  return std::stol(stamp.substr(11, 2)) * 3'600'000 + std::stol(stamp.substr(14, 2)) * 60'000 +
         std::stol(stamp.substr(17, 2)) * 1000 + std::stol(stamp.substr(20, 3));
}

// a - b in milliseconds, taken the short way round a day.
inline long DayDifference(long a, long b) {
  constexpr long kDay = 86'400'000;
  return ((a - b) % kDay + kDay + kDay / 2) % kDay - kDay / 2;
}

struct EventEntry {
  std::string stamp;
  std::string level;
  std::string text;
};

class VelkdTest : public ::testing::Test {
 protected:
  std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& parameters, ChildOptions options = {},
                                      const std::string& program = VELKD_PATH) {
    if (options.directory.empty()) options.directory = dir_.Path();
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), parameters.begin(), parameters.end());
    return std::make_unique<ChildProcess>(argv, options);
  }

  std::vector<std::string> LogLines() const { return Lines(ReadFile(dir_ / "velklog.txt")); }

  // The entries of the event log of program `identification`.
  std::vector<EventEntry> EventEntries(const std::string& identification = "velkd") const {
    const std::regex pattern(identification +
                             " \\[(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}) (Info|Error)\\] (.*)");
    std::vector<EventEntry> entries;
    for (const std::string& line : Lines(ReadFile(dir_ / (identification + ".log")))) {
      std::smatch match;
      EXPECT_TRUE(std::regex_match(line, match, pattern)) << line;
      entries.push_back({match[1], match[2], match[3]});
    }
    return entries;
  }

  int HeartbeatLines() const {
    int count = 0;
    for (const std::string& line : LogLines()) count += std::regex_match(line, kTimestampLine) ? 1 : 0;
    return count;
  }

  // Starts a run and waits for its first `beats` heartbeat lines.
  std::unique_ptr<ChildProcess> StartRun(int beats, ChildOptions options = {}) {
    auto velkd = Start({"-r"}, std::move(options));
    EXPECT_TRUE(WaitUntil([&] { return HeartbeatLines() >= beats; }, 5s)) << "no heartbeat";
    return velkd;
  }

  TempDir dir_;
};

}  // namespace velk::testing
