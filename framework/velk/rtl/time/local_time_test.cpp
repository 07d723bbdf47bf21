#include "velk/rtl/time/local_time.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>

#include "tests/support/param_name.h"
#include "tests/support/temp_dir.h"
#include "velk/rtl/time/tzif.h"

namespace velk::rtl {
namespace {

std::string Timestamp(const DateTime& time) {
  std::array<char, kDateTimeTextSize> buffer{};
  return std::string(TimestampText(time, buffer));
}

std::string EventStamp(const DateTime& time) {
  std::array<char, kDateTimeTextSize> buffer{};
  return std::string(EventStampText(time, buffer));
}

struct TimestampCase {
  DateTime time;
  const char* text;
};

void PrintTo(const TimestampCase& test, std::ostream* out) { *out << EventStamp(test.time); }

class TimestampTest : public ::testing::TestWithParam<TimestampCase> {};

TEST_P(TimestampTest, MatchesTheDefaultDateTimeText) { EXPECT_EQ(Timestamp(GetParam().time), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(Table, TimestampTest,
                         ::testing::Values(TimestampCase{{2014, 7, 12, 9, 5, 3, 250}, "12-7-14 09:05:03"},
                                           TimestampCase{{2014, 12, 31, 23, 59, 59, 999}, "31-12-14 23:59:59"},
                                           TimestampCase{{2015, 1, 1, 0, 0, 0, 0}, "1-1-15"},
                                           TimestampCase{{2015, 1, 1, 0, 0, 0, 999}, "1-1-15"},
                                           TimestampCase{{2015, 1, 1, 0, 0, 1, 0}, "1-1-15 00:00:01"},
                                           TimestampCase{{2000, 1, 5, 12, 0, 0, 0}, "5-1-00 12:00:00"},
                                           TimestampCase{{2026, 12, 22, 0, 1, 0, 0}, "22-12-26 00:01:00"},
                                           TimestampCase{{2009, 10, 10, 10, 0, 0, 0}, "10-10-09 10:00:00"}),
                         [](const ::testing::TestParamInfo<TimestampCase>& info) {
                           return velk::testing::ParamName(EventStamp(info.param.time));
                         });

TEST(EventStampTest, IsZeroPaddedWithMilliseconds) {
  EXPECT_EQ(EventStamp({2014, 7, 12, 9, 5, 2, 4}), "2014-07-12 09:05:02.004");
  EXPECT_EQ(EventStamp({2015, 1, 1, 0, 0, 0, 0}), "2015-01-01 00:00:00.000");
}

TEST(CivilFromMsTest, MidnightOfTheFirstSecondGivesTheBareDate) {
  // 2015-01-01 00:00:00.999 UTC and the millisecond after the first second.
  EXPECT_EQ(Timestamp(CivilFromMs(1'420'070'400'999)), "1-1-15");
  EXPECT_EQ(Timestamp(CivilFromMs(1'420'070'401'000)), "1-1-15 00:00:01");
  EXPECT_EQ(Timestamp(CivilFromMs(1'420'070'399'999)), "31-12-14 23:59:59");
}

TEST(CivilFromMsTest, HandlesLeapDaysAndInstantsBeforeTheEpoch) {
  EXPECT_EQ(EventStamp(CivilFromMs(951'782'400'000)), "2000-02-29 00:00:00.000");
  EXPECT_EQ(EventStamp(CivilFromMs(-1)), "1969-12-31 23:59:59.999");
  EXPECT_EQ(EventStamp(CivilFromMs(0)), "1970-01-01 00:00:00.000");
}

// The table was computed by Python's zoneinfo from the same zone files
// (tests/data/make_zone_table.py), around every offset change of several years.
TEST(ZoneConversionTest, AgreesWithAnIndependentTableAcrossDaylightSavingChanges) {
  const std::string data = VELK_TEST_DATA;
  std::ifstream table(data + "/zone_table.tsv");
  ASSERT_TRUE(table) << "missing zone_table.tsv";
  std::map<std::string, ZoneRules> zones;
  int rows = 0;
  for (std::string line; std::getline(table, line);) {
    if (line.starts_with('#')) continue;
    std::istringstream fields(line);
    std::string zone;
    std::int64_t utc_ms = 0;
    std::string date;
    std::string time;
    fields >> zone >> utc_ms >> date >> time;
    if (!zones.contains(zone)) {
      auto rules = ParseTzif(velk::testing::ReadFile(data + "/zoneinfo/" + zone));
      ASSERT_TRUE(rules.has_value()) << zone;
      zones.emplace(zone, std::move(*rules));
    }
    EXPECT_EQ(EventStamp(LocalFromUtc(zones.at(zone), utc_ms)), date + " " + time) << zone << " at " << utc_ms;
    ++rows;
  }
  EXPECT_GT(rows, 100);
}

}  // namespace
}  // namespace velk::rtl
