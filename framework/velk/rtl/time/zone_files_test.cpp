// Every zone file installed on the machine, read by this reader and by the
// C library's localtime_r (TZ=:<file>), which reads the same file with its
// own code: the two must give the same UTC offset and the same local time,
// for the file as shipped and for its slim form. The right/ zones, whose
// clock counts leap seconds, are among them, and are compared at each leap
// second too.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/c_library_zone.h"
#include "tests/support/param_name.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tzif_builder.h"
#include "velk/rtl/time/local_time.h"
#include "velk/rtl/time/tzif.h"

namespace velk::rtl {
namespace {

using velk::testing::CLibraryZone;
using velk::testing::LeapTimes;
using velk::testing::ReadFile;
using velk::testing::SlimForm;
using velk::testing::TempDir;
using velk::testing::TransitionTimes;
using velk::testing::TzifContent;
using velk::testing::WriteFile;

constexpr const char* kZoneFolder = "/usr/share/zoneinfo";
constexpr std::int64_t k1970 = 0;
constexpr std::int64_t k2038 = 2'145'916'800;  // 2038-01-01 00:00 UTC
constexpr std::int64_t kYear = 31'556'952;     // a mean Gregorian year
constexpr std::int64_t kWeek = 604'800;

long GlibcOffset(std::int64_t utc_seconds) { return CLibraryZone::OffsetAt(utc_seconds); }

// Compares the two readers on one file, collecting disagreements in failures.
class Comparison {
 public:
  Comparison(std::string name, const ZoneRules& rules, std::vector<std::string>& failures)
      : name_(std::move(name)), rules_(rules), failures_(failures) {}

  void At(std::int64_t instant) {
    const long ours = rules_.OffsetAt(instant);
    const long theirs = GlibcOffset(instant);
    std::array<char, kDateTimeTextSize> buffer{};
    const std::string_view stamp = EventStampText(LocalFromUtc(rules_, instant * 1000), buffer);
    const std::string our_text(stamp.substr(0, stamp.size() - 4));
    const std::string their_text = CLibraryZone::LocalText(instant);
    if ((ours != theirs || our_text != their_text) && failures_.size() < kMaxFailures) {
      failures_.push_back(name_ + " at " + std::to_string(instant) + ": " + std::to_string(ours) + " " + our_text +
                          ", glibc " + std::to_string(theirs) + " " + their_text);
    }
  }

  // At both sides of every change inside [begin, end) that either reader
  // sees, found by bisection between points a week apart.
  void Changes(std::int64_t begin, std::int64_t end) {
    for (std::int64_t from = begin; from < end; from += kWeek) {
      const std::int64_t to = std::min(from + kWeek, end);
      At(to);
      if (rules_.OffsetAt(from) != rules_.OffsetAt(to))
        Bisect(from, to, [this](std::int64_t t) { return rules_.OffsetAt(t); });
      if (GlibcOffset(from) != GlibcOffset(to)) Bisect(from, to, GlibcOffset);
    }
  }

  static constexpr std::size_t kMaxFailures = 40;

 private:
  template <typename Offset>
  void Bisect(std::int64_t low, std::int64_t high, Offset offset) {
    const long before = offset(low);
    while (high - low > 1) {
      const std::int64_t middle = low + (high - low) / 2;
      (offset(middle) == before ? low : high) = middle;
    }
    At(low);
    At(high);
  }

  std::string name_;
  const ZoneRules& rules_;
  std::vector<std::string>& failures_;
};

// The years after 2038 that are compared change by change: the first ones,
// leap and century years, the last, and a spread between.
std::vector<std::int64_t> LaterYearStarts() {
  std::vector<std::int64_t> years{2038, 2039, 2040, 2100, 2101, 2104, 2399, 2400};
  for (std::int64_t year = 2044; year < 2400; year += 37) years.push_back(year);
  std::vector<std::int64_t> starts;
  for (std::int64_t year : years) starts.push_back(k2038 + (year - 2038) * kYear);
  return starts;
}

TEST(ZoneFilesTest, EveryInstalledZoneAgreesWithTheCLibraryFatAndSlim) {
  if (!std::filesystem::is_directory(kZoneFolder)) GTEST_SKIP() << kZoneFolder << " is missing";
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kZoneFolder)) {
    if (entry.is_regular_file() && !entry.is_symlink()) paths.push_back(entry.path().string());
  }
  std::sort(paths.begin(), paths.end());
  const std::vector<std::int64_t> later_years = LaterYearStarts();

  TempDir dir;
  std::vector<std::string> failures;
  int zones = 0;
  for (const std::string& path : paths) {
    const std::string shipped = ReadFile(path);
    if (!shipped.starts_with("TZif")) continue;
    ++zones;
    const std::string slim_path = dir / "slim";
    WriteFile(slim_path, SlimForm(shipped));
    for (const auto& [form, file] : {std::pair{"", path}, std::pair{" (slim)", slim_path}}) {
      const auto rules = ParseTzif(ReadFile(file));
      if (!rules) {
        failures.push_back(path + form + " was rejected");
        continue;
      }
      const CLibraryZone c_library(file);
      Comparison compare(path + form, *rules, failures);
      for (std::int64_t transition : TransitionTimes(shipped)) {
        if (transition < k1970 || transition >= k2038) continue;
        compare.At(transition - 1);
        compare.At(transition);
      }
      for (std::int64_t leap : LeapTimes(shipped)) {
        for (std::int64_t instant : {leap - 1, leap, leap + 1}) compare.At(instant);
      }
      for (std::int64_t start : later_years) compare.Changes(start, start + kYear);
    }
  }
  if (zones == 0) GTEST_SKIP() << "no zone files under " << kZoneFolder;
  std::string report;
  for (const std::string& failure : failures) report += failure + "\n";
  EXPECT_TRUE(failures.empty()) << report;
}

struct CraftedFile {
  const char* what;
  TzifContent content;
};

void PrintTo(const CraftedFile& file, std::ostream* out) { *out << file.what; }

class CraftedFileTest : public ::testing::TestWithParam<CraftedFile> {};

// Forms that no installed file may hold, compared change by change from 1999
// to 2042 and in 2100. Daylight saving all year is left to the rule's own
// test: the C library, working by the UTC year, gives standard time there
// during the first hours of each year.
TEST_P(CraftedFileTest, AgreesWithTheCLibrary) {
  TempDir dir;
  const std::string path = dir / "zone";
  WriteFile(path, velk::testing::BuildTzif(GetParam().content));
  const auto rules = ParseTzif(ReadFile(path));
  ASSERT_TRUE(rules);
  const CLibraryZone c_library(path);
  std::vector<std::string> failures;
  Comparison compare(GetParam().what, *rules, failures);
  for (std::int64_t leap : LeapTimes(ReadFile(path))) {
    for (std::int64_t instant : {leap - 1, leap, leap + 1}) compare.At(instant);
  }
  compare.Changes(k2038 - 39 * kYear, k2038 + 5 * kYear);
  compare.Changes(k2038 + 62 * kYear, k2038 + 63 * kYear);
  std::string report;
  for (const std::string& failure : failures) report += failure + "\n";
  EXPECT_TRUE(failures.empty()) << report;
}

constexpr std::int64_t k2000 = 946'684'800;

INSTANTIATE_TEST_SUITE_P(
    Forms, CraftedFileTest,
    ::testing::Values(
        CraftedFile{"no transitions, a footer with daylight saving",
                    {.types = {{12600, false}}, .footer = "<+0330>-3:30<+0430>,J80/0,J264/0"}},
        CraftedFile{"change times a week from their day",
                    {.version = '3',
                     .transitions = {{k2000, 0}},
                     .types = {{0, false}, {3600, true}},
                     .footer = "AAA0BBB,M3.1.0/-167,M10.1.0/167"}},
        CraftedFile{
            "days counted from 0, February 29 among them",
            {.transitions = {{k2000, 0}}, .types = {{-18000, false}, {-14400, true}}, .footer = "EST5EDT,59/2,299/2"}},
        CraftedFile{"Julian days",
                    {.transitions = {{k2000, 0}},
                     .types = {{-18000, false}, {-14400, true}},
                     .footer = "EST5EDT,J60/2,J300/2"}},
        CraftedFile{"version 1",
                    {.version = '\0',
                     .transitions = {{k2000, 1}, {k2000 + 15'000'000, 0}, {k2038 - 1000, 1}},
                     .types = {{3600, false}, {7200, true}}}},
        CraftedFile{"leap-second records",
                    {.version = '4',
                     .transitions = {{k2000, 0}},
                     .types = {{3600, false}, {7200, true}},
                     .leaps = {{78'796'800, 1}, {94'694'401, 2}, {1'483'228'826, 27}},
                     .footer = "CET-1CEST,M3.5.0,M10.5.0/3"}},
        CraftedFile{
            "negative daylight saving",
            {.transitions = {{k2000, 1}}, .types = {{3600, false}, {0, true}}, .footer = "IST-1GMT0,M10.5.0,M3.5.0/1"}},
        CraftedFile{
            "a footer that disagrees with the last transition",
            {.transitions = {{k2000 + 10'000'000, 1}}, .types = {{0, false}, {3600, true}}, .footer = "<+02>-2"}}),
    [](const ::testing::TestParamInfo<CraftedFile>& info) { return velk::testing::ParamName(info.param.what); });

}  // namespace
}  // namespace velk::rtl
