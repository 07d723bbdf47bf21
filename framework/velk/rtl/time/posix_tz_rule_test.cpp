/*
 * Checks that a parsed POSIX TZ rule gives the expected offset at chosen instants, and that
 * malformed texts give no rule. There are two parameterised suites. The first parses the rule of a
 * case, turns the UTC text of the case into seconds with Utc and compares the result of OffsetAt
 * with the expected offset. The second only calls Parse and expects nullopt. The cases are tables
 * of string literals, and each runs as a test of its own that parses its text afresh, so no case
 * depends on another or on their order.
 */
#include "velk/rtl/time/posix_tz_rule.h"

#include <gtest/gtest.h>

#include <ctime>
#include <ostream>
#include <string>

#include "tests/support/param_name.h"

namespace velk::rtl {
namespace {

// Seconds since 1970 of a UTC date and time "yyyy-mm-dd hh:nn:ss", by the C library.
std::int64_t Utc(const char* text) {
  // Zeroed because strptime fills in just the fields that its format names; whatever else timegm
  // reads would otherwise be indeterminate.
  std::tm tm{};
  // EXPECT and not ASSERT, because the fatal form returns without a value and so cannot be used in
  // a function that returns one. After a text that does not match, the test is marked as failed
  // but goes on with whatever fields were filled.
  EXPECT_TRUE(::strptime(text, "%Y-%m-%d %H:%M:%S", &tm)) << text;
  // timegm reads the fields as UTC whatever the time zone of the machine, where mktime would shift
  // them by the local offset. 2038-03-28 01:00:00 is day 24,923 and one hour, or 2,153,350,800
  // seconds. That is above the 32-bit limit of 2,147,483,647, so these cases need a 64-bit time_t.
  return ::timegm(&tm);
}

// Two cases one second apart pin down a change: the last second before it must still have the old
// offset and the instant itself the new one. This catches an error of a second as well as a
// comparison that leaves out the instant of the change.
struct OffsetCase {
  const char* rule;
  // In the format that Utc reads, and in UTC, not in the local time of the rule: the start of
  // "EST5EDT,J60/2,J300/2" at 02:00 local standard time is written as 07:00:00.
  const char* utc;
  // Seconds east of UTC, so the sign is the opposite of the one in the rule text, which counts
  // west: "EST5" gives -5 * 3600 = -18000, and "<+0545>-5:45" gives 20700.
  std::int32_t offset;
};

// GoogleTest finds this function by argument-dependent lookup when it describes a parameter, so it
// must stay in the namespace of OffsetCase. Without it a case would be shown as raw bytes.
void PrintTo(const OffsetCase& test, std::ostream* out) { *out << test.rule << " at " << test.utc; }

// Adds nothing to its base; it ties the parameter type to the suite name that TEST_P and
// INSTANTIATE_TEST_SUITE_P share.
class PosixTzOffsetTest : public ::testing::TestWithParam<OffsetCase> {};

// A start is given in standard time and an end in daylight time, which decides the UTC instants in
// the table. For "EET-2EEST,M3.4.4/50,M10.4.4/50" the fourth Thursday of March 2038 is the 25th;
// 50 hours after its midnight is 02:00 on the 27th, and two hours less gives 00:00 UTC. The fourth
// Thursday of October is the 28th; 50 hours later is 02:00 on the 30th, and three hours less gives
// 23:00 UTC on the 29th.
TEST_P(PosixTzOffsetTest, GivesTheOffsetInForce) {
  const auto rule = PosixTzRule::Parse(GetParam().rule);
  // Fatal, because the next line dereferences the optional. The other cases still run.
  ASSERT_TRUE(rule) << GetParam().rule;
  // The hardest cases are those where two changes lie close together. With
  // "AAA-14BBB-15,0/0,365/0" the end for 2039 is January 1, 2040 at 00:00 daylight time, 09:00 UTC
  // on December 31, and the start for 2040 comes at 10:00 UTC, so standard time lasts one hour.
  // With "EST5EDT,0/0,J365/25" the end and the next start both fall on January 1 at 05:00 UTC; the
  // start belongs to the later year, is taken last and wins, so the offset stays at -14400.
  EXPECT_EQ(rule->OffsetAt(Utc(GetParam().utc)), GetParam().offset) << GetParam().rule << " at " << GetParam().utc;
}

// Each change by hand from the calendar of its year, checked on both sides.
INSTANTIATE_TEST_SUITE_P(Rules, PosixTzOffsetTest,
                         ::testing::Values(
                             // Central Europe: last Sundays (28 March 2038 is the fourth, 31 October the fifth).
                             OffsetCase{"CET-1CEST,M3.5.0,M10.5.0/3", "2038-03-28 00:59:59", 3600},
                             OffsetCase{"CET-1CEST,M3.5.0,M10.5.0/3", "2038-03-28 01:00:00", 7200},
                             OffsetCase{"CET-1CEST,M3.5.0,M10.5.0/3", "2038-10-31 00:59:59", 7200},
                             OffsetCase{"CET-1CEST,M3.5.0,M10.5.0/3", "2038-10-31 01:00:00", 3600},
                             OffsetCase{"CET-1CEST,M3.5.0,M10.5.0/3", "2399-07-01 12:00:00", 7200},
                             // Standard time alone, quoted names, minutes and seconds, an explicit sign.
                             OffsetCase{"<+0545>-5:45", "2050-01-01 00:00:00", 20700},
                             OffsetCase{"<-01>+1", "2050-01-01 00:00:00", -3600},
                             OffsetCase{"LMT-0:17:30", "2050-01-01 00:00:00", 1050},
                             OffsetCase{"GMT0", "2050-01-01 00:00:00", 0},
                             // Without a daylight offset, one hour east of standard time.
                             OffsetCase{"AAA3BBB,M3.2.0,M11.1.0", "2040-07-01 00:00:00", -7200},
                             // Negative daylight saving: winter is the daylight part.
                             OffsetCase{"IST-1GMT0,M10.5.0,M3.5.0/1", "2038-07-01 12:00:00", 3600},
                             OffsetCase{"IST-1GMT0,M10.5.0,M3.5.0/1", "2038-10-31 00:59:59", 3600},
                             OffsetCase{"IST-1GMT0,M10.5.0,M3.5.0/1", "2038-10-31 01:00:00", 0},
                             OffsetCase{"IST-1GMT0,M10.5.0,M3.5.0/1", "2039-03-27 00:59:59", 0},
                             OffsetCase{"IST-1GMT0,M10.5.0,M3.5.0/1", "2039-03-27 01:00:00", 3600},
                             // A negative change time: 23:00 on the Saturday before.
                             OffsetCase{"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", "2038-03-28 00:59:59", -7200},
                             OffsetCase{"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", "2038-03-28 01:00:00", -3600},
                             OffsetCase{"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", "2038-10-31 00:59:59", -3600},
                             OffsetCase{"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", "2038-10-31 01:00:00", -7200},
                             // Change times past midnight: 26 h after the fourth Thursday, 50 h in Gaza.
                             OffsetCase{"IST-2IDT,M3.4.4/26,M10.5.0", "2038-03-25 23:59:59", 7200},
                             OffsetCase{"IST-2IDT,M3.4.4/26,M10.5.0", "2038-03-26 00:00:00", 10800},
                             OffsetCase{"IST-2IDT,M3.4.4/26,M10.5.0", "2038-10-30 22:59:59", 10800},
                             OffsetCase{"IST-2IDT,M3.4.4/26,M10.5.0", "2038-10-30 23:00:00", 7200},
                             OffsetCase{"EET-2EEST,M3.4.4/50,M10.4.4/50", "2038-03-26 23:59:59", 7200},
                             OffsetCase{"EET-2EEST,M3.4.4/50,M10.4.4/50", "2038-03-27 00:00:00", 10800},
                             OffsetCase{"EET-2EEST,M3.4.4/50,M10.4.4/50", "2038-10-29 22:59:59", 10800},
                             OffsetCase{"EET-2EEST,M3.4.4/50,M10.4.4/50", "2038-10-29 23:00:00", 7200},
                             // The extremes of the change time, a week either way.
                             OffsetCase{"AAA0BBB,M3.1.0/-167,M10.1.0/167", "2038-02-28 00:59:59", 0},
                             OffsetCase{"AAA0BBB,M3.1.0/-167,M10.1.0/167", "2038-02-28 01:00:00", 3600},
                             OffsetCase{"AAA0BBB,M3.1.0/-167,M10.1.0/167", "2038-10-09 21:59:59", 3600},
                             OffsetCase{"AAA0BBB,M3.1.0/-167,M10.1.0/167", "2038-10-09 22:00:00", 0},
                             // The southern hemisphere: daylight saving across the new year.
                             OffsetCase{"<-04>4<-03>,M9.1.6/24,M4.1.6/24", "2038-07-01 12:00:00", -14400},
                             OffsetCase{"<-04>4<-03>,M9.1.6/24,M4.1.6/24", "2038-09-05 03:59:59", -14400},
                             OffsetCase{"<-04>4<-03>,M9.1.6/24,M4.1.6/24", "2038-09-05 04:00:00", -10800},
                             OffsetCase{"<-04>4<-03>,M9.1.6/24,M4.1.6/24", "2039-01-15 12:00:00", -10800},
                             OffsetCase{"<-04>4<-03>,M9.1.6/24,M4.1.6/24", "2039-04-03 02:59:59", -10800},
                             OffsetCase{"<-04>4<-03>,M9.1.6/24,M4.1.6/24", "2039-04-03 03:00:00", -14400},
                             // Half-hour daylight saving and a change at 2:45.
                             OffsetCase{"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", "2038-10-02 15:29:59", 37800},
                             OffsetCase{"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", "2038-10-02 15:30:00", 39600},
                             OffsetCase{"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", "2039-04-02 14:59:59", 39600},
                             OffsetCase{"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", "2039-04-02 15:00:00", 37800},
                             OffsetCase{"<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45", "2038-09-25 13:59:59", 45900},
                             OffsetCase{"<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45", "2038-09-25 14:00:00", 49500},
                             // Jn never counts February 29: J60 is March 1 and J300 October 27, leap year or not.
                             OffsetCase{"EST5EDT,J60/2,J300/2", "2040-03-01 06:59:59", -18000},
                             OffsetCase{"EST5EDT,J60/2,J300/2", "2040-03-01 07:00:00", -14400},
                             OffsetCase{"EST5EDT,J60/2,J300/2", "2040-10-27 05:59:59", -14400},
                             OffsetCase{"EST5EDT,J60/2,J300/2", "2040-10-27 06:00:00", -18000},
                             // n counts it: day 59 is February 29 in 2040 and March 1 in 2041.
                             OffsetCase{"EST5EDT,59/2,299/2", "2040-02-29 06:59:59", -18000},
                             OffsetCase{"EST5EDT,59/2,299/2", "2040-02-29 07:00:00", -14400},
                             OffsetCase{"EST5EDT,59/2,299/2", "2040-10-26 05:59:59", -14400},
                             OffsetCase{"EST5EDT,59/2,299/2", "2040-10-26 06:00:00", -18000},
                             OffsetCase{"EST5EDT,59/2,299/2", "2041-02-28 12:00:00", -18000},
                             OffsetCase{"EST5EDT,59/2,299/2", "2041-03-01 07:00:00", -14400},
                             // Daylight saving all year, across the turn of the year too.
                             OffsetCase{"EST5EDT,0/0,J365/25", "2038-01-01 04:59:59", -14400},
                             OffsetCase{"EST5EDT,0/0,J365/25", "2038-01-01 05:00:00", -14400},
                             OffsetCase{"EST5EDT,0/0,J365/25", "2040-12-31 23:00:00", -14400},
                             OffsetCase{"<-03>3<-02>,J1/0,J365/25", "2039-01-01 01:59:59", -7200},
                             OffsetCase{"<-03>3<-02>,J1/0,J365/25", "2039-01-01 02:00:00", -7200},
                             OffsetCase{"<-03>3<-02>,J1/0,J365/25", "2039-07-01 12:00:00", -7200},
                             // Daylight saving from day 0 to day 365 at 00:00: day 365 is the next January 1
                             // in a common year, December 31 in a leap year; the next year's start falls on
                             // December 31 at 10:00 UTC, inside the UTC year before it.
                             OffsetCase{"AAA-14BBB-15,0/0,365/0", "2039-12-31 08:59:59", 54000},
                             OffsetCase{"AAA-14BBB-15,0/0,365/0", "2039-12-31 09:00:00", 50400},
                             OffsetCase{"AAA-14BBB-15,0/0,365/0", "2039-12-31 10:00:00", 54000},
                             OffsetCase{"AAA-14BBB-15,0/0,365/0", "2039-12-31 23:59:59", 54000},
                             OffsetCase{"AAA-14BBB-15,0/0,365/0", "2040-12-30 08:59:59", 54000},
                             OffsetCase{"AAA-14BBB-15,0/0,365/0", "2040-12-30 09:00:00", 50400},
                             OffsetCase{"AAA-14BBB-15,0/0,365/0", "2040-12-31 09:59:59", 50400},
                             OffsetCase{"AAA-14BBB-15,0/0,365/0", "2040-12-31 10:00:00", 54000}),
                         [](const ::testing::TestParamInfo<OffsetCase>& info) {
                           // A test name must be unique in its suite and hold only letters, digits
                           // and underscores. Rule and instant go in together because each repeats
                           // on its own: "2038-10-31 01:00:00" stands under several rules. The
                           // std::string is needed because a char pointer and a literal cannot be
                           // joined with +.
                           return velk::testing::ParamName(std::string(info.param.rule) + " at " + info.param.utc);
                         });

// A text that Parse must refuse, and the reason in words. The reason also becomes the test name,
// so it has to differ from case to case.
struct Malformed {
  const char* what;
  const char* text;
};

// The quotes make the empty text and a trailing blank visible in the output.
void PrintTo(const Malformed& test, std::ostream* out) { *out << test.what << ": \"" << test.text << '"'; }

// A fixture of its own, because a TestWithParam class has a single parameter type and these cases
// have no instant or offset.
class PosixTzRejectsTest : public ::testing::TestWithParam<Malformed> {};

// Parse gives no reason for a refusal, so a new case should differ from an accepted text in one
// point; otherwise a pass does not tell which defect was noticed.
TEST_P(PosixTzRejectsTest, GivesNoRule) { EXPECT_FALSE(PosixTzRule::Parse(GetParam().text)) << GetParam().text; }

// The numeric cases stand just outside a limit: 25 hours of offset against 24, 168 hours of change
// time against 167, weeks 0 and 6 against 1 to 5, months 0 and 13 against 1 to 12. The rest of
// such a text is acceptable, so the refusal must come from that value. The trailing blanks and the
// third date check that Parse goes on to the end of the text and does not stop after a complete
// rule.
INSTANTIATE_TEST_SUITE_P(
    Malformed, PosixTzRejectsTest,
    ::testing::Values(Malformed{"empty", ""}, Malformed{"name of two letters", "CE-1"}, Malformed{"no offset", "CET"},
                      Malformed{"offset of 25 hours", "CET-25"}, Malformed{"60 minutes", "CET-1:60"},
                      Malformed{"60 seconds", "CET-1:00:60"}, Malformed{"digit in an unquoted name", "C3T-1"},
                      Malformed{"quoted name unclosed", "<+03"}, Malformed{"quoted name of two characters", "<+0>-3"},
                      Malformed{"quoted name without offset", "<+03>"},
                      Malformed{"daylight name without dates", "CET-1CEST"},
                      Malformed{"start without end", "CET-1CEST,M3.5.0"}, Malformed{"empty end", "CET-1CEST,M3.5.0,"},
                      Malformed{"change time of 168 hours", "CET-1CEST,M3.5.0,M10.5.0/168"},
                      Malformed{"change time of minus 168 hours", "CET-1CEST,M3.5.0/-168,M10.5.0"},
                      Malformed{"week 6", "CET-1CEST,M3.6.0,M10.5.0"}, Malformed{"week 0", "CET-1CEST,M3.0.0,M10.5.0"},
                      Malformed{"weekday 7", "CET-1CEST,M3.5.7,M10.5.0"},
                      Malformed{"month 0", "CET-1CEST,M0.5.0,M10.5.0"},
                      Malformed{"month 13", "CET-1CEST,M13.5.0,M10.5.0"},
                      Malformed{"Julian day 0", "CET-1CEST,J0,J365"}, Malformed{"day 366", "CET-1CEST,366,J365"},
                      Malformed{"trailing blank after the rule", "CET-1CEST,M3.5.0,M10.5.0 "},
                      Malformed{"daylight offset of 25 hours", "CET-1CEST-25,M3.5.0,M10.5.0"},
                      Malformed{"third date", "CET-1CEST,M3.5.0,M10.5.0,M11.1.0"},
                      Malformed{"trailing blank after the offset", "CET-1 "},
                      Malformed{"empty change time", "CET-1CEST,M3.5.0/,M10.5.0"}),
    [](const ::testing::TestParamInfo<Malformed>& info) { return velk::testing::ParamName(info.param.what); });

}  // namespace
}  // namespace velk::rtl
