#include "velk/rtl/time/zone_lookup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <utility>

#include "tests/support/temp_dir.h"

namespace velk::rtl {
namespace {

using velk::testing::ReadFile;
using velk::testing::TempDir;
using velk::testing::WriteFile;

// Every source points into a fresh folder, where none of them exists yet.
class ZoneLookupTest : public ::testing::Test {
 protected:
  ZoneLookupTest() {
    sources_.timezone_file = dir_ / "etc-timezone";
    sources_.localtime = dir_ / "etc-localtime";
    sources_.lib_localtime = dir_ / "lib-localtime";
    sources_.default_dir = dir_ / "zoneinfo";
  }

  TempDir dir_;
  ZoneSources sources_;
};

TEST_F(ZoneLookupTest, TheFirstLineOfTimezoneNamesAZoneUnderTheDefaultFolder) {
  WriteFile(sources_.timezone_file, "Europe/Berlin\nignored\n");
  WriteFile(sources_.localtime, "");
  EXPECT_EQ(LocateZoneFile(sources_), dir_ / "zoneinfo/Europe/Berlin");
}

TEST_F(ZoneLookupTest, TzdirReplacesTheDefaultFolderUnlessEmpty) {
  WriteFile(sources_.timezone_file, "Europe/Berlin\n");
  sources_.tzdir = "/elsewhere";
  EXPECT_EQ(LocateZoneFile(sources_), "/elsewhere/Europe/Berlin");
  sources_.tzdir = "";
  EXPECT_EQ(LocateZoneFile(sources_), dir_ / "zoneinfo/Europe/Berlin");
}

TEST_F(ZoneLookupTest, TheNameIsNotTrimmedAndAnAbsoluteNameStandsAlone) {
  WriteFile(sources_.timezone_file, " Europe/Berlin \r\n");
  EXPECT_EQ(LocateZoneFile(sources_), dir_ / "zoneinfo/ Europe/Berlin \r");
  WriteFile(sources_.timezone_file, "/opt/zones/Here");
  sources_.tzdir = "/elsewhere";
  EXPECT_EQ(LocateZoneFile(sources_), "/opt/zones/Here");
}

TEST_F(ZoneLookupTest, TheNameIsCutAt255Bytes) {
  WriteFile(sources_.timezone_file, std::string(300, 'z'));
  EXPECT_EQ(LocateZoneFile(sources_), dir_ / "zoneinfo/" + std::string(255, 'z'));
}

TEST_F(ZoneLookupTest, WithoutTimezoneTheLocaltimeFilesAreTriedInOrder) {
  WriteFile(sources_.lib_localtime, "");
  EXPECT_EQ(LocateZoneFile(sources_), sources_.lib_localtime);
  WriteFile(sources_.localtime, "");
  EXPECT_EQ(LocateZoneFile(sources_), sources_.localtime);
}

// A timezone file that is a FIFO would hold the start-up for ever; it
// counts as one that cannot be read.
TEST_F(ZoneLookupTest, ATimezoneFileThatIsAFifoIsPassedOver) {
  ASSERT_EQ(::mkfifo(sources_.timezone_file.c_str(), 0666), 0);
  WriteFile(sources_.localtime, "");
  EXPECT_EQ(LocateZoneFile(sources_), sources_.localtime);
}

TEST_F(ZoneLookupTest, WithNothingFoundTheNameLocaltimeIsLookedUp) {
  sources_.tzdir = dir_.Path();
  EXPECT_EQ(LocateZoneFile(sources_), dir_ / "localtime");
}

TEST_F(ZoneLookupTest, LoadZoneReadsTheChosenFileOrFallsBackToUtc) {
  sources_.tzdir = std::string(VELK_TEST_DATA) + "/zoneinfo";
  WriteFile(sources_.timezone_file, "Asia/Kolkata\n");
  EXPECT_EQ(LoadZone(sources_).OffsetAt(1'405'155'903), 19800);
  WriteFile(sources_.timezone_file, "No/Such_Zone\n");
  EXPECT_EQ(LoadZone(sources_).OffsetAt(1'405'155'903), 0);
  WriteFile(sources_.timezone_file, "Not_TZif\n");
  WriteFile(dir_ / "Not_TZif", "hello");
  sources_.tzdir = dir_.Path();
  EXPECT_EQ(LoadZone(sources_).OffsetAt(1'405'155'903), 0);
}

// The choice between /etc/timezone and /etc/localtime, and what it says.
// The zones come from the test data, at an instant when Asia/Kolkata is
// 5:30 ahead, Europe/Berlin 2:00 and America/New_York -4:00.
struct ZoneChoice {
  const char* name;
  const char* timezone;    // the first line of /etc/timezone; nullptr: no such file
  const char* localtime;   // the zone /etc/localtime is a copy of; "" for bad data, nullptr: no such file
  const char* tzdir_zone;  // when set: TZDIR holds this zone's data under /etc/timezone's name
  int offset;
  const char* note;  // with TZ for /etc/timezone, LT for /etc/localtime, ZI for the zone folder
};

void PrintTo(const ZoneChoice& choice, std::ostream* out) { *out << choice.name; }

class ZoneChoiceTest : public ZoneLookupTest, public ::testing::WithParamInterface<ZoneChoice> {};

TEST_P(ZoneChoiceTest, FollowsLocaltimeOverAStaleTimezoneAndSaysWhatItUsed) {
  const ZoneChoice& choice = GetParam();
  const std::string zones = std::string(VELK_TEST_DATA) + "/zoneinfo";
  sources_.default_dir = zones;
  if (choice.timezone != nullptr) WriteFile(sources_.timezone_file, std::string(choice.timezone) + "\n");
  if (choice.localtime != nullptr) {
    WriteFile(sources_.localtime, *choice.localtime == '\0' ? "bad data" : ReadFile(zones + "/" + choice.localtime));
  }
  if (choice.tzdir_zone != nullptr) {
    sources_.tzdir = dir_ / "tzdir";
    std::filesystem::create_directories(dir_ / "tzdir/Asia");
    WriteFile(dir_ / "tzdir/" + choice.timezone, ReadFile(zones + "/" + choice.tzdir_zone));
  }
  std::string note = "left as it was";
  EXPECT_EQ(LoadZone(sources_, &note).OffsetAt(1'405'155'903), choice.offset);
  // One pass from left to right, so that a mark's letters inside a path put
  // in for another mark (a temporary folder's random name) stay as they are.
  const std::string marked = choice.note;
  std::string expected;
  for (std::size_t at = 0; at < marked.size();) {
    const std::string mark = marked.substr(at, 2);
    if (mark == "TZ") {
      expected += sources_.timezone_file;
    } else if (mark == "LT") {
      expected += sources_.localtime;
    } else if (mark == "ZI") {
      expected += zones;
    } else {
      expected += marked[at++];
      continue;
    }
    at += 2;
  }
  EXPECT_EQ(note, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Choices, ZoneChoiceTest,
    ::testing::Values(
        ZoneChoice{"Agreeing", "Asia/Kolkata", "Asia/Kolkata", nullptr, 19800, ""},
        ZoneChoice{"StaleTimezone", "Asia/Kolkata", "Europe/Berlin", nullptr, 7200,
                   "Time zone: TZ names Asia/Kolkata, whose zone data differ from LT; LT is used"},
        ZoneChoice{"TimezoneAlone", "Asia/Kolkata", nullptr, nullptr, 19800, ""},
        ZoneChoice{"LocaltimeAlone", nullptr, "Europe/Berlin", nullptr, 7200, ""},
        // A bad /etc/localtime does not outweigh a zone that can be read.
        ZoneChoice{"BadLocaltime", "Asia/Kolkata", "", nullptr, 19800, ""},
        // TZDIR's zone is used where the installed zone agrees with /etc/localtime.
        ZoneChoice{"AgreeingUnderTzdir", "Asia/Kolkata", "Asia/Kolkata", "America/New_York", -14400, ""},
        ZoneChoice{"UnknownNameWithLocaltime", "No/Such_Zone", "Europe/Berlin", nullptr, 7200,
                   "Time zone: TZ names No/Such_Zone, but ZI/No/Such_Zone cannot be read (No such file or "
                   "directory); LT is used"},
        ZoneChoice{"UnknownNameAlone", "No/Such_Zone", nullptr, nullptr, 0,
                   "Time zone: TZ names No/Such_Zone, but ZI/No/Such_Zone cannot be read (No such file or "
                   "directory); UTC is used"},
        ZoneChoice{"NameOfAFolder", "Asia", nullptr, nullptr, 0,
                   "Time zone: TZ names Asia, but ZI/Asia is not a regular file; UTC is used"},
        ZoneChoice{"BadLocaltimeAlone", nullptr, "", nullptr, 0,
                   "Time zone: LT is not a valid zone file; UTC is used"}),
    [](const auto& info) { return std::string(info.param.name); });

// Bad data where /etc/timezone points is named as such.
TEST_F(ZoneLookupTest, ANamedFileWithBadDataIsSaidToBeNoZoneFile) {
  WriteFile(sources_.timezone_file, dir_ / "Not_TZif");
  WriteFile(dir_ / "Not_TZif", "hello");
  std::string note;
  EXPECT_EQ(LoadZone(sources_, &note).OffsetAt(1'405'155'903), 0);
  EXPECT_EQ(note, "Time zone: " + sources_.timezone_file + " names " + dir_ / "Not_TZif" + ", but " +
                      dir_ / "Not_TZif" + " is not a valid zone file; UTC is used");
}

}  // namespace
}  // namespace velk::rtl
