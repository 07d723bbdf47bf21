// What the end-to-end tests share: a fresh folder per case, velkd started
// there, and the lines it leaves behind.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/event_lines.h"
#include "tests/support/reachable_program.h"
#include "tests/support/temp_dir.h"

namespace velk::testing {

using namespace std::chrono_literals;

// A heartbeat line of velklog.txt: the local date, and the time of day
// unless it is the day's first second.
inline const std::string kTimestampPattern = R"(\d{1,2}-\d{1,2}-\d\d( \d\d:\d\d:\d\d)?)";
inline const std::regex kTimestampLine(kTimestampPattern);
// Any line that velkd writes into velklog.txt during a run.
inline const std::regex kLogLine("Start|Shutdown|" + kTimestampPattern);

// What velkd prints when start-up fails with an EInOutError of message.
inline std::string UnhandledReportPattern(const std::string& message) {
  return "An unhandled exception occurred at \\$[0-9A-F]{16}:\nEInOutError: " + message + "\n(  \\$[0-9A-F]{16}\n)+\n";
}

// What velkd prints when a run cannot open its event log.
inline const char kUnableToOpenEventLog[] =
    "Exception at [0-9A-F]{16}: EEventLogError:\nUnable to open file \"velkd.log\"\\.\n";

// Milliseconds of the day from an event stamp "yyyy-mm-dd hh:nn:ss.zzz".
inline long StampMs(const std::string& stamp) {
  return std::stol(stamp.substr(11, 2)) * 3'600'000 + std::stol(stamp.substr(14, 2)) * 60'000 +
         std::stol(stamp.substr(17, 2)) * 1000 + std::stol(stamp.substr(20, 3));
}

// Milliseconds of the current UTC day.
inline long UtcMsOfDay() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<long>(now.tv_sec % 86'400) * 1000 + now.tv_nsec / 1'000'000;
}

// a - b in milliseconds, taken the short way round a day.
inline long DayDifference(long a, long b) {
  constexpr long kDay = 86'400'000;
  return ((a - b) % kDay + kDay + kDay / 2) % kDay - kDay / 2;
}

// The relative zone name that /etc/timezone gives, under which velkd looks
// its zone up in TZDIR; nullopt when it gives none, or when /etc/localtime
// holds other zone data than that zone's installed file, as velkd then uses
// /etc/localtime.
inline std::optional<std::string> HostZoneName() {
  std::ifstream timezone("/etc/timezone");
  std::string zone;
  if (!std::getline(timezone, zone) || zone.empty() || zone.starts_with('/')) return std::nullopt;
  if (std::filesystem::exists("/etc/localtime") &&
      ReadFile("/etc/localtime") != ReadFile("/usr/share/zoneinfo/" + zone)) {
    return std::nullopt;
  }
  return zone;
}

// The file under the folder zones (for TZDIR) that velkd reads for the zone
// that /etc/timezone names, with its parent folders made; nullopt without
// HostZoneName.
inline std::optional<std::string> SystemZoneFileUnder(const std::string& zones) {
  const std::optional<std::string> zone = HostZoneName();
  if (!zone) return std::nullopt;
  const std::string path = zones + "/" + *zone;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  return path;
}

// True while process pid sleeps in a write to its standard output: the
// kernel's record of the system call it is blocked in.
inline bool BlockedWritingStdout(pid_t pid) {
  std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
  std::string number;
  std::string descriptor;
  return static_cast<bool>(syscall >> number >> descriptor) && number == std::to_string(SYS_write) &&
         descriptor == "0x1";
}

// The signals pending for the whole of process pid, one bit per signal
// (bit n - 1 for signal n), as /proc/<pid>/status shows them.
inline std::uint64_t PendingSignals(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("ShdPnd:")) return std::stoull(line.substr(7), nullptr, 16);
  }
  return 0;
}

// "ASAN_OPTIONS=" with the options that the test run gives AddressSanitizer
// and extra after them, for a child that needs one more (only an ASan build
// reads it).
inline std::string AsanOptionsWith(const std::string& extra) {
  const char* given = std::getenv("ASAN_OPTIONS");
  return "ASAN_OPTIONS=" + std::string(given != nullptr ? given : "") + ":" + extra;
}

// The same for ThreadSanitizer's TSAN_OPTIONS.
inline std::string TsanOptionsWith(const std::string& extra) {
  const char* given = std::getenv("TSAN_OPTIONS");
  return "TSAN_OPTIONS=" + std::string(given != nullptr ? given : "") + ":" + extra;
}

// libfaketime, which a test preloads into velkd to move its clock.
inline constexpr char kFaketimeLibrary[] = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

// The environment entries that preload libfaketime into velkd, with the
// faked time that `faked` sets (FAKETIME, or FAKETIME_TIMESTAMP_FILE). It
// moves the wall clock only: libfaketime moves CLOCK_MONOTONIC with it
// unless told not to, where a real step of the wall clock leaves it alone.
// velkd reads both clocks through clock_gettime, which libfaketime takes
// over; its sleeps go through syscall(), which it does not. A
// TSAN_OPTIONS entry of `faked` is kept, with one option more.
inline std::vector<std::string> FaketimeEnvironment(std::vector<std::string> faked) {
  faked.push_back(std::string("LD_PRELOAD=") + kFaketimeLibrary);
  faked.push_back("FAKETIME_DONT_FAKE_MONOTONIC=1");
  // The allocators of AddressSanitizer and ThreadSanitizer read the clock
  // when they first fill a size class, to time the release of memory to the
  // system. The process's first allocation comes before libfaketime is set
  // up, so that read sets it up, and setting up allocates (a failed dlsym
  // makes its error message): the allocator reads the clock again from
  // inside libfaketime's set-up, which waits for itself, a deadlock (Debian
  // 13's libfaketime sets itself up under pthread_once). With no release of
  // memory to the system neither allocator reads the clock.
  const std::string no_release = "allocator_release_to_os_interval_ms=-1";
  faked.push_back(AsanOptionsWith(no_release));
  const auto tsan = std::find_if(faked.begin(), faked.end(),
                                 [](const std::string& entry) { return entry.starts_with("TSAN_OPTIONS="); });
  if (tsan != faked.end()) {
    *tsan += ":" + no_release;
  } else {
    faked.push_back(TsanOptionsWith(no_release));
  }
  return faked;
}

// The statuses that entries report, in order.
inline std::vector<std::string> StatusesOf(const std::vector<EventEntry>& entries) {
  const std::string prefix = "Daemon TDaemon1 current status: ";
  std::vector<std::string> statuses;
  for (const EventEntry& entry : entries) {
    if (entry.text.starts_with(prefix)) statuses.push_back(entry.text.substr(prefix.size()));
  }
  return statuses;
}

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
    return ParseEventLog(ReadFile(dir_ / (identification + ".log")), identification);
  }

  std::vector<std::string> Statuses() const { return StatusesOf(EventEntries()); }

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
