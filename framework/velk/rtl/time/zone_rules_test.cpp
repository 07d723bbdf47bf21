#include "velk/rtl/time/zone_rules.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/c_library_zone.h"
#include "tests/support/temp_dir.h"
#include "velk/rtl/time/tzif.h"

namespace velk::rtl {
namespace {

using velk::testing::CLibraryZone;

// Threads that convert at once, each moving between two years so that the
// year kept for the footer rule is replaced again and again under the
// others, all get the C library's offsets for the slim Berlin file, where
// the rule decides every instant after 1996.
TEST(ZoneRulesTest, ConversionsOnManyThreadsAcrossYearsAgreeWithTheCLibrary) {
  const std::string path = std::string(VELK_TEST_DATA) + "/zoneinfo/slim/Europe/Berlin";
  const auto rules = ParseTzif(velk::testing::ReadFile(path));
  ASSERT_TRUE(rules);
  // Around the changes of 2039 and 2040 (01:00 UTC on the last Sundays of
  // March and October), and across the new year between.
  std::vector<std::int64_t> instants;
  for (const std::int64_t change : {2'184'800'400, 2'203'549'200, 2'216'250'000, 2'234'998'800}) {
    for (const std::int64_t instant : {change - 1, change, change + 1}) instants.push_back(instant);
  }
  for (const std::int64_t new_year : {2'208'988'800}) {
    for (const std::int64_t instant : {new_year - 1, new_year}) instants.push_back(instant);
  }
  std::vector<long> expected;
  {
    const CLibraryZone c_library(path);
    for (const std::int64_t instant : instants) expected.push_back(CLibraryZone::OffsetAt(instant));
  }

  for (std::size_t change = 0; change < 4; ++change) {
    ASSERT_NE(expected[change * 3], expected[change * 3 + 1]) << "no change at " << instants[change * 3 + 1];
  }

  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int thread = 0; thread < kThreads; ++thread) {
    threads.emplace_back([&, thread] {
      for (int round = 0; round < kRounds; ++round) {
        // Each thread walks the instants from another start.
        for (std::size_t i = 0; i < instants.size(); ++i) {
          const std::size_t at = (i + static_cast<std::size_t>(thread) * 3) % instants.size();
          if (rules->OffsetAt(instants[at]) != expected[at]) wrong.fetch_add(1);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace velk::rtl
