// velkd's local time under a clock that libfaketime, preloaded into velkd
// itself, moves: from a slim zone file that zic made, at clocks after 2038,
// so that the offsets come from the file's footer rule; and from a right/
// zone, whose clock counts leap seconds, through an inserted second.
#include <signal.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/c_library_zone.h"
#include "tests/support/tzif_builder.h"
#include "tests/support/velkd_harness.h"

namespace velk::testing {
namespace {

constexpr const char* kZic = "/usr/sbin/zic";
constexpr std::int64_t k2038 = 2'145'916'800;

// Seconds since 1970 of "yyyy-mm-dd hh:nn:ss" read as UTC, by the C library.
std::int64_t Seconds(const std::string& text) {
  std::tm tm{};
  EXPECT_NE(::strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &tm), nullptr) << text;
  return ::timegm(&tm);
}

struct LaterClock {
  const char* name;
  const char* utc_start;          // where the faked clock starts
  std::int64_t offset;            // the zone's offset then, in seconds
  const char* change = nullptr;   // a change of offset during the run, UTC
  std::int64_t offset_after = 0;  // the offset from that change on
};

void PrintTo(const LaterClock& clock, std::ostream* out) { *out << clock.utc_start << " UTC"; }

// The zone name under which velkd looks its zone up in TZDIR; empty
// without one (HostZoneName).
std::string RelativeZoneName() { return HostZoneName().value_or(""); }

// A run whose zones come from tzdir and whose clock starts at utc_start.
ChildOptions FakedClock(const std::string& tzdir, const std::string& utc_start) {
  ChildOptions options;
  // libfaketime reads the start in the zone of TZ, which velkd does not read.
  options.environment = FaketimeEnvironment({"TZDIR=" + tzdir, "FAKETIME=@" + utc_start, "TZ=UTC"});
  return options;
}

class LaterClockTest : public VelkdTest, public ::testing::WithParamInterface<LaterClock> {};

// Standard time 5:30 east, daylight saving one hour more from the last Sunday
// of March to the last of October.
constexpr const char* kZoneSource =
    "Rule Test 1990 max - Mar lastSun 1:00u 1:00 S\n"
    "Rule Test 1990 max - Oct lastSun 1:00u 0 -\n"
    "Zone NAME 5:30 Test +0530/+0630\n";

TEST_P(LaterClockTest, HeartbeatsFollowTheFooterOfASlimFile) {
  for (const char* tool : {kFaketimeLibrary, kZic}) {
    if (!std::filesystem::exists(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  const std::string zone = RelativeZoneName();
  if (zone.empty()) GTEST_SKIP() << "/etc/timezone names no relative zone that /etc/localtime agrees with";
  std::string source = kZoneSource;
  source.replace(source.find("NAME"), 4, zone);
  WriteFile(dir_ / "zone.zi", source);
  const std::string zones = dir_ / "zones";
  ChildProcess zic({kZic, "-b", "slim", "-d", zones, dir_ / "zone.zi"});
  ASSERT_EQ(zic.Wait(10s), 0) << zic.Output();
  const std::string file = ReadFile(zones + "/" + zone);
  ASSERT_EQ(file.substr(0, 44), SlimForm(file).substr(0, 44)) << "not slim";
  const std::vector<std::int64_t> transitions = TransitionTimes(file);
  ASSERT_TRUE(transitions.empty() || transitions.back() < k2038) << "the footer would not be used";

  const auto started = std::chrono::steady_clock::now();
  auto velkd = Start({"-r"}, FakedClock(zones, GetParam().utc_start));
  ASSERT_TRUE(WaitUntil([&] { return HeartbeatLines() >= 2; }, 10s)) << ReadFile(dir_ / "velklog.txt");
  velkd->Signal(SIGTERM);
  ASSERT_EQ(velkd->Wait(5s), 0);
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);

  // Every stamp, less the zone's offset, lies within the faked run: before
  // the change with the offset before it, from the change on with the one after.
  const LaterClock& clock = GetParam();
  const std::int64_t first = Seconds(clock.utc_start);
  const std::int64_t last = first + elapsed.count() + 2;
  const std::int64_t change = clock.change != nullptr ? Seconds(clock.change) : last + 1;
  int before = 0;
  int after = 0;
  auto check = [&](std::int64_t local, const std::string& text) {
    if (const std::int64_t utc = local - clock.offset; utc >= first && utc < change) {
      ++before;
    } else if (const std::int64_t later = local - clock.offset_after; later >= change && later <= last) {
      ++after;
    } else {
      ADD_FAILURE() << text << " is not local time from " << clock.utc_start << " UTC";
    }
  };
  for (const EventEntry& entry : EventEntries()) check(Seconds(entry.stamp), entry.stamp);
  // The heartbeat lines carry the same local time, day-month-year first.
  for (const std::string& line : LogLines()) {
    if (line == "Start" || line == "Shutdown") continue;
    std::tm tm{};
    ASSERT_NE(::strptime(line.c_str(), "%d-%m-%y %H:%M:%S", &tm), nullptr) << line;
    tm.tm_year = std::stoi(std::string(clock.utc_start).substr(0, 2)) * 100 + tm.tm_year % 100 - 1900;
    check(::timegm(&tm), line);
  }
  EXPECT_GT(before, 0);
  if (clock.change != nullptr) {
    EXPECT_GT(after, 0) << "the run did not reach " << clock.change;
  }
}

INSTANTIATE_TEST_SUITE_P(Clocks, LaterClockTest,
                         ::testing::Values(LaterClock{"Summer2038", "2038-07-01 11:59:58", 23'400},
                                           LaterClock{"Winter2039", "2039-01-15 11:59:58", 19'800},
                                           LaterClock{"Summer2100", "2100-07-01 11:59:58", 23'400},
                                           LaterClock{"Autumn2038", "2038-10-31 00:59:58", 23'400,
                                                      "2038-10-31 01:00:00", 19'800}),
                         [](const ::testing::TestParamInfo<LaterClock>& info) { return info.param.name; });

class LeapSecondClockTest : public VelkdTest {};

// The clock of a host in a right/ zone reads 1483228826 during the second
// inserted at the end of 2016. Every heartbeat line and event-log stamp is
// the C library's local time of a clock reading of the run, in velkd's form,
// and the inserted second is among them.
TEST_F(LeapSecondClockTest, HeartbeatsShowTheInsertedSecondAsTheCLibraryDoes) {
  constexpr const char* kRightUtc = "/usr/share/zoneinfo/right/UTC";
  for (const char* needed : {kFaketimeLibrary, kRightUtc}) {
    if (!std::filesystem::exists(needed)) GTEST_SKIP() << needed << " is not installed";
  }
  const std::string zone = RelativeZoneName();
  if (zone.empty()) GTEST_SKIP() << "/etc/timezone names no relative zone that /etc/localtime agrees with";
  const std::string zones = dir_ / "zones";
  std::filesystem::create_directories(std::filesystem::path(zones + "/" + zone).parent_path());
  WriteFile(zones + "/" + zone, ReadFile(kRightUtc));

  // Three seconds before the inserted one, read as UTC by libfaketime.
  constexpr std::int64_t kInserted = 1'483'228'826;
  constexpr std::int64_t kStart = kInserted - 3;
  const auto started = std::chrono::steady_clock::now();
  auto velkd = Start({"-r"}, FakedClock(zones, "2017-01-01 00:00:23"));
  ASSERT_TRUE(WaitUntil([&] { return HeartbeatLines() >= 5; }, 15s)) << ReadFile(dir_ / "velklog.txt");
  velkd->Signal(SIGTERM);
  ASSERT_EQ(velkd->Wait(5s), 0);
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);

  std::set<std::string> lines;
  std::set<std::string> stamps;
  {
    const CLibraryZone c_library(kRightUtc);
    for (std::int64_t clock = kStart; clock <= kStart + elapsed.count() + 2; ++clock) {
      const std::string text = CLibraryZone::LocalText(clock);  // yyyy-mm-dd hh:nn:ss
      stamps.insert(text);
      const std::string time = text.substr(11) == "00:00:00" ? "" : text.substr(10);  // " hh:nn:ss"
      lines.insert(std::to_string(std::stoi(text.substr(8, 2))) + "-" + std::to_string(std::stoi(text.substr(5, 2))) +
                   "-" + text.substr(2, 2) + time);
    }
  }
  ASSERT_TRUE(lines.contains("31-12-16 23:59:60")) << "the C library has no inserted second here";
  std::vector<std::string> beats;
  for (const std::string& line : LogLines()) {
    if (line != "Start" && line != "Shutdown") beats.push_back(line);
  }
  for (const std::string& line : beats) EXPECT_TRUE(lines.contains(line)) << line;
  for (const EventEntry& entry : EventEntries()) EXPECT_TRUE(stamps.contains(entry.stamp.substr(0, 19))) << entry.stamp;
  EXPECT_NE(std::find(beats.begin(), beats.end(), "31-12-16 23:59:60"), beats.end()) << ReadFile(dir_ / "velklog.txt");
}

}  // namespace
}  // namespace velk::testing
