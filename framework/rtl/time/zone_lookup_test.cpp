#include "framework/rtl/time/zone_lookup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace velk::rtl {
namespace {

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

}  // namespace
}  // namespace velk::rtl
