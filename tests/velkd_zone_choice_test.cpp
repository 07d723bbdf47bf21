// Which zone velkd takes when /etc/timezone and /etc/localtime disagree, and
// what it says about it, on the real binary with an /etc of the test's own,
// mounted in a private mount namespace over the host's.
#include <signal.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/c_library_zone.h"
#include "tests/support/private_mounts.h"
#include "tests/support/velkd_harness.h"

namespace velk::testing {
namespace {

constexpr const char* kZones = "/usr/share/zoneinfo";

struct HostZone {
  const char* name;
  const char* timezone;   // the first line of /etc/timezone; nullptr: none
  const char* localtime;  // the zone /etc/localtime links to; nullptr: none
  const char* used;       // the zone whose time velkd writes; nullptr: UTC
  const char* note;       // velkd's first entry; nullptr: none, the statuses come first
};

void PrintTo(const HostZone& zone, std::ostream* out) { *out << zone.name; }

class HostZoneTest : public VelkdTest, public ::testing::WithParamInterface<HostZone> {
 protected:
  void SetUp() override {
    if (!EnterPrivateMountNamespace()) GTEST_SKIP() << "no private mount namespace can be made for an /etc of its own";
    for (const char* zone : {"Asia/Kolkata", "Europe/Berlin"}) {
      if (!std::filesystem::exists(std::string(kZones) + "/" + zone)) GTEST_SKIP() << zone << " is not installed";
    }
    etc_mount_.emplace(PrivateMount::Bind(etc_.Path(), "/etc"));
  }

  TempDir etc_;  // seen as /etc by the test and its children
  std::optional<PrivateMount> etc_mount_;
};

// Seconds east of UTC of zone now, or 0 for UTC.
long OffsetNow(const char* zone) {
  if (zone == nullptr) return 0;
  const CLibraryZone c_library(std::string(kZones) + "/" + zone);
  return CLibraryZone::OffsetAt(std::time(nullptr));
}

TEST_P(HostZoneTest, TheRunWritesTheHostsTimeAndSaysWhatItChose) {
  const HostZone& zone = GetParam();
  if (zone.timezone != nullptr) WriteFile("/etc/timezone", std::string(zone.timezone) + "\n");
  if (zone.localtime != nullptr) {
    std::filesystem::create_symlink(std::string(kZones) + "/" + zone.localtime, "/etc/localtime");
  }
  const long offset_ms = OffsetNow(zone.used) * 1000;
  const long started = UtcMsOfDay();
  auto velkd = StartRun(1);
  velkd->Signal(SIGTERM);
  ASSERT_EQ(velkd->Wait(5s), 0);
  const long ended = UtcMsOfDay();

  const std::vector<EventEntry> entries = EventEntries();
  ASSERT_FALSE(entries.empty());
  if (zone.note != nullptr) {
    EXPECT_EQ(entries.front().level, "Info");
    EXPECT_EQ(entries.front().text, zone.note);
  }
  const std::vector<std::string> statuses = StatusesOf(entries);
  EXPECT_EQ(statuses.front(), "Start Pending");
  EXPECT_EQ(entries.size(), statuses.size() + (zone.note != nullptr ? 1 : 0) + HeartbeatLines())
      << "one note at most, and nothing else new";
  for (const EventEntry& entry : entries) {
    const long utc = StampMs(entry.stamp) - offset_ms;
    EXPECT_GE(DayDifference(utc, started), -1000) << entry.stamp;
    EXPECT_LE(DayDifference(utc, ended), 1000) << entry.stamp;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, HostZoneTest,
    ::testing::Values(
        HostZone{"Agreeing", "Europe/Berlin", "Europe/Berlin", "Europe/Berlin", nullptr},
        HostZone{"StaleTimezone", "Asia/Kolkata", "Europe/Berlin", "Europe/Berlin",
                 "Time zone: /etc/timezone names Asia/Kolkata, whose zone data differ from /etc/localtime; "
                 "/etc/localtime is used"},
        HostZone{"TimezoneAlone", "Asia/Kolkata", nullptr, "Asia/Kolkata", nullptr},
        HostZone{"LocaltimeAlone", nullptr, "Europe/Berlin", "Europe/Berlin", nullptr},
        HostZone{"UnknownNameWithLocaltime", "Nowhere/Zone", "Europe/Berlin", "Europe/Berlin",
                 "Time zone: /etc/timezone names Nowhere/Zone, but /usr/share/zoneinfo/Nowhere/Zone cannot be read "
                 "(No such file or directory); /etc/localtime is used"},
        HostZone{"UnknownNameAlone", "Nowhere/Zone", nullptr, nullptr,
                 "Time zone: /etc/timezone names Nowhere/Zone, but /usr/share/zoneinfo/Nowhere/Zone cannot be read "
                 "(No such file or directory); UTC is used"},
        HostZone{"DanglingLocaltime", nullptr, "Nowhere/Zone", nullptr,
                 "Time zone: /usr/share/zoneinfo/localtime cannot be read (No such file or directory); UTC is "
                 "used"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velk::testing
