// Local times from crafted zone files, against two readers of the same files
// written by others: the C library (localtime_r with TZ=:<file>), asked at
// run time, and Python's zoneinfo, whose answers the tables hold. Each case
// is one where the two agree.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/c_library_zone.h"
#include "tests/support/param_name.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tzif_builder.h"
#include "velk/rtl/time/local_time.h"
#include "velk/rtl/time/tzif.h"
#include "velk/rtl/time/zone_lookup.h"

namespace velk::rtl {
namespace {

using velk::testing::BuildTzif;
using velk::testing::CLibraryZone;
using velk::testing::ReadFile;
using velk::testing::TempDir;
using velk::testing::WriteFile;

constexpr std::int64_t k1900 = -2'208'988'800;

// "yyyy-mm-dd hh:nn:ss" of velkd's local time at utc_seconds.
std::string LocalText(const ZoneRules& rules, std::int64_t utc_seconds) {
  std::array<char, kDateTimeTextSize> buffer{};
  const std::string_view stamp = EventStampText(LocalFromUtc(rules, utc_seconds * 1000), buffer);
  return std::string(stamp.substr(0, stamp.size() - 4));
}

struct AcrossNewYear {
  const char* footer;
  std::int64_t utc_seconds;
  const char* zoneinfo;  // Python's zoneinfo on the same file
};

void PrintTo(const AcrossNewYear& test, std::ostream* out) { *out << test.footer << " at " << test.utc_seconds; }

class AcrossNewYearTest : public ::testing::TestWithParam<AcrossNewYear> {};

// A file with one transition, in 1900, and a footer rule whose daylight
// saving runs past the end of the year: the daylight-saving period of one
// year overlaps the start of the next one's.
TEST_P(AcrossNewYearTest, AgreesWithTheCLibraryAndZoneinfo) {
  TempDir dir;
  const std::string path = dir / "zone";
  WriteFile(path, BuildTzif({.transitions = {{k1900, 0}}, .types = {{0, false}}, .footer = GetParam().footer}));
  const auto rules = ParseTzif(ReadFile(path));
  ASSERT_TRUE(rules);
  const CLibraryZone c_library(path);
  ASSERT_EQ(CLibraryZone::LocalText(GetParam().utc_seconds), GetParam().zoneinfo) << "the oracles disagree";
  EXPECT_EQ(LocalText(*rules, GetParam().utc_seconds), GetParam().zoneinfo);
}

INSTANTIATE_TEST_SUITE_P(Rules, AcrossNewYearTest,
                         ::testing::Values(
                             // Daylight saving from the first Sunday of January at -3:00 to the last
                             // Saturday of December at 27:00, which is the next year's January 1
                             // when that Saturday is December 31 (1977, 1994).
                             AcrossNewYear{"<-03>3<-02>,M1.1.0/-3,M12.5.6/27", 255'468'702, "1978-02-04 17:31:42"},
                             AcrossNewYear{"<-03>3<-02>,M1.1.0/-3,M12.5.6/27", 793'110'136, "1995-02-18 10:22:16"},
                             AcrossNewYear{"<-03>3<-02>,M1.1.0/-3,M12.5.6/27", 815'623'033, "1995-11-05 23:57:13"},
                             // Each year's daylight saving begins at 00:00 UTC on January 1 and
                             // ends 23 hours after the next year's has begun.
                             AcrossNewYear{"AAA24BBB23,J1/-24,J365/24", 986'398, "1970-01-11 10:59:58"},
                             AcrossNewYear{"AAA24BBB23,J1/-24,J365/24", 1'898'085'554, "2030-02-22 14:59:14"},
                             AcrossNewYear{"AAA24BBB23,J1/-24,J365/24", 3'829'937'980, "2091-05-13 00:39:40"}),
                         [](const ::testing::TestParamInfo<AcrossNewYear>& info) {
                           return velk::testing::ParamName(std::string(info.param.footer) + " at " +
                                                           std::to_string(info.param.utc_seconds));
                         });

// Leap seconds as a right/ zone holds them, and forms that none holds yet:
// two seconds inserted in a row (at the end of June 2030), a second removed
// (at the end of 2031), and a last record that repeats the correction, as a
// version 4 file marks the table's expiry. The C library's text is the
// host's: every program that calls localtime shows it.
TEST(LeapSecondTest, LocalTimesAreTheCLibrarys) {
  TempDir dir;
  const std::string path = dir / "leaps";
  const std::vector<velk::testing::TzifLeap> leaps = {{78'796'800, 1},     {94'694'401, 2},     {1'483'228'826, 27},
                                                      {1'909'094'427, 28}, {1'909'094'428, 29}, {1'956'528'028, 28},
                                                      {1'990'000'000, 28}};
  WriteFile(path, BuildTzif({.version = '4',
                             .transitions = {{k1900, 0}, {1'000'000'000, 1}},
                             .types = {{3600, false}, {7200, false}},
                             .leaps = leaps,
                             .footer = "<+02>-2"}));
  const auto rules = ParseTzif(ReadFile(path));
  ASSERT_TRUE(rules);
  const CLibraryZone c_library(path);
  for (const velk::testing::TzifLeap& leap : leaps) {
    for (const std::int64_t instant : {leap.time - 2, leap.time - 1, leap.time, leap.time + 1, leap.time + 2}) {
      EXPECT_EQ(LocalText(*rules, instant), CLibraryZone::LocalText(instant)) << "at " << instant;
    }
  }
  // What the C library gives there.
  EXPECT_EQ(LocalText(*rules, 78'796'800), "1972-07-01 00:59:60");
  EXPECT_EQ(LocalText(*rules, 1'909'094'427), "2030-07-01 01:59:60");
  EXPECT_EQ(LocalText(*rules, 1'909'094'428), "2030-07-01 01:59:61");
  EXPECT_EQ(LocalText(*rules, 1'956'528'027), "2032-01-01 01:59:58");
  EXPECT_EQ(LocalText(*rules, 1'956'528'028), "2032-01-01 02:00:00");
}

// A valid file far larger than zic writes: 30,000 transitions, one every
// three days from 1900 on, and a footer for the time after 2146. Loaded the
// way start-up loads the system's zone.
TEST(LargeZoneFileTest, IsReadAsTheCLibraryReadsIt) {
  TempDir dir;
  const std::string path = dir / "large";
  std::vector<velk::testing::TzifTransition> transitions;
  constexpr std::int64_t kStep = std::int64_t{3} * 86'400;
  for (std::uint8_t i = 0; transitions.size() < 30'000; i ^= 1) {
    transitions.push_back({k1900 + static_cast<std::int64_t>(transitions.size()) * kStep, i});
  }
  const std::string file =
      BuildTzif({.transitions = transitions, .types = {{3600, false}, {-1800, true}}, .footer = "AAA-2"});
  ASSERT_GT(file.size(), std::size_t{300} << 10);
  WriteFile(path, file);
  ZoneSources sources;
  sources.timezone_file = dir / "timezone";
  sources.localtime = dir / "localtime";  // absent: the named file alone decides
  WriteFile(sources.timezone_file, path + "\n");
  const ZoneRules rules = LoadZone(sources);

  const CLibraryZone c_library(path);
  const std::int64_t last = transitions.back().time;
  for (const std::int64_t instant : {k1900 - 1, k1900, std::int64_t{0}, std::int64_t{1'405'155'903},
                                     std::int64_t{1'405'155'903} + kStep, last - 1, last, last + kStep * 200}) {
    EXPECT_EQ(LocalText(rules, instant), CLibraryZone::LocalText(instant)) << "at " << instant;
  }
}

}  // namespace
}  // namespace velk::rtl
