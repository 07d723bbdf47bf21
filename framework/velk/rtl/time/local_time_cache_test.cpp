// LocalTimeCache against the C library (localtime_r with TZ=:<file>): one
// cache carried through clock readings that step out of what it keeps (a
// change of offset, a local midnight, New Year, an inserted leap second,
// a clock set back) must give at every reading the C library's local time,
// to the millisecond the reading holds, and both texts written from what
// it keeps.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>

#include "tests/support/c_library_zone.h"
#include "tests/support/param_name.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tzif_builder.h"
#include "velk/rtl/time/local_time.h"
#include "velk/rtl/time/tzif.h"

namespace velk::rtl {
namespace {

using velk::testing::CLibraryZone;
using velk::testing::ReadFile;
using velk::testing::TempDir;
using velk::testing::WriteFile;

struct Crossing {
  const char* zone;  // under /usr/share/zoneinfo
  bool slim;         // the file as `zic -b slim` writes it
  const char* what;
  std::int64_t at;  // UTC seconds (clock seconds in a right/ zone)
};

void PrintTo(const Crossing& test, std::ostream* out) { *out << test.zone << " " << test.what; }

// The C library's local time at the clock reading ms, with its milliseconds.
std::string CLibraryText(std::int64_t ms) {
  const std::int64_t seconds = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
  std::array<char, 8> millis{};
  std::snprintf(millis.data(), millis.size(), ".%03d", static_cast<int>(ms - seconds * 1000));
  return CLibraryZone::LocalText(seconds) + millis.data();
}

// The timestamp text of the C library's local time at ms: "D-M-YY", and
// " hh:nn:ss" unless that is 00:00:00.
std::string CLibraryTimestamp(std::int64_t ms) {
  const std::string text = CLibraryText(ms);  // yyyy-mm-dd hh:nn:ss.zzz
  std::array<char, 32> out{};
  std::snprintf(out.data(), out.size(), "%d-%d-%s", std::stoi(text.substr(8, 2)), std::stoi(text.substr(5, 2)),
                text.substr(2, 2).c_str());
  const std::string time = text.substr(10, 9);
  return std::string(out.data()) + (time == " 00:00:00" ? "" : time);
}

class LocalTimeCacheTest : public ::testing::TestWithParam<Crossing> {};

TEST_P(LocalTimeCacheTest, EveryReadingAcrossWhatItKeepsIsTheCLibrarys) {
  const std::string installed = std::string("/usr/share/zoneinfo/") + GetParam().zone;
  const std::string file = ReadFile(installed);
  if (file.empty()) GTEST_SKIP() << installed << " is not installed";
  TempDir dir;
  const std::string path = dir / "zone";
  WriteFile(path, GetParam().slim ? velk::testing::SlimForm(file) : file);
  const auto rules = ParseTzif(ReadFile(path));
  ASSERT_TRUE(rules);
  const CLibraryZone c_library(path);

  LocalTimeCache cache;
  const std::int64_t at = GetParam().at * 1000;
  // Forwards across the crossing a millisecond and a second at a time, on
  // to the next day, then back: a clock set back, then forward again.
  for (const std::int64_t step :
       {-86'400'000, -2001, -1001, -1000, -1, 0, 1, 999, 1000, 1001, 2000, 86'400'000, -3'600'000, -1, 0, 3'600'000}) {
    std::array<char, kDateTimeTextSize> buffer{};
    const std::string converted(EventStampText(cache.Convert(*rules, at + step), buffer));
    EXPECT_EQ(converted, CLibraryText(at + step)) << "at " << at + step << " ms";
    EXPECT_EQ(std::string(cache.EventStamp(*rules, at + step, buffer)), CLibraryText(at + step))
        << "at " << at + step << " ms";
    EXPECT_EQ(std::string(cache.Timestamp(*rules, at + step, buffer)), CLibraryTimestamp(at + step))
        << "at " << at + step << " ms";
  }
}

INSTANTIATE_TEST_SUITE_P(Crossings, LocalTimeCacheTest,
                         ::testing::Values(
                             // Europe/Berlin from its transition table, and from its footer rule
                             // after the slim file's last transition, in 2037.
                             Crossing{"Europe/Berlin", false, "daylight saving begins", 1'774'746'000},
                             Crossing{"Europe/Berlin", false, "daylight saving ends", 1'792'890'000},
                             Crossing{"Europe/Berlin", false, "local midnight", 1'782'856'800},
                             Crossing{"Europe/Berlin", false, "New Year", 1'798'758'000},
                             Crossing{"Europe/Berlin", true, "daylight saving begins by the rule", 2'216'250'000},
                             Crossing{"Europe/Berlin", true, "daylight saving ends by the rule", 2'234'998'800},
                             Crossing{"Europe/Berlin", true, "New Year by the rule", 2'240'607'600},
                             Crossing{"Etc/UTC", false, "New Year", 1'798'761'600},
                             // The second inserted at the end of 2016, 2017-01-01 00:59:60 in
                             // Berlin: the clock reading counts the 26 seconds inserted before.
                             Crossing{"right/Europe/Berlin", false, "a leap second and New Year", 1'483'228'826}),
                         [](const ::testing::TestParamInfo<Crossing>& info) {
                           return velk::testing::ParamName(std::string(info.param.zone) +
                                                           (info.param.slim ? " slim " : " ") + info.param.what);
                         });

}  // namespace
}  // namespace velk::rtl
