#include "velk/daemons/daemon.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "tests/support/event_lines.h"
#include "tests/support/named_class.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_message.h"
#include "velk/components/creation.h"
#include "velk/daemons/daemon_run.h"

namespace velk::daemons {
namespace {

using namespace std::chrono_literals;
using velk::testing::ThrownMessage;

constexpr char kPlainDaemon[] = "TPlainDaemon";
using TPlainDaemon = velk::testing::TNamedClass<TDaemon, kPlainDaemon>;

// A daemon as a test gets it: created as the framework creates one, by its
// class, and attached to no run.
class DaemonTest : public ::testing::Test {
 protected:
  DaemonTest()
      : daemon_(components::CreateComponent<TPlainDaemon>(TPlainDaemon::StaticClass(),
                                                          components::Initialization::kDefaults)) {}

  std::string LogPath() const { return dir_ / "handler.log"; }

  velk::testing::TempDir dir_;
  components::Owned<TPlainDaemon> daemon_;
};

TEST_F(DaemonTest, AnEntryWithoutAnEventLogThrowsSayingWhatIsMissing) {
  const std::string missing =
      "No event log is attached to the daemon: outside a run, call AttachEventLog with one first";
  EXPECT_EQ(ThrownMessage<EEventLogError>([&] { daemon_->LogMessage("tick 1"); }), missing);
  EXPECT_EQ(ThrownMessage<EEventLogError>([&] { daemon_->LogError("failed"); }), missing);
  // And again: nothing was opened meanwhile.
  EXPECT_EQ(ThrownMessage<EEventLogError>([&] { daemon_->LogMessage("tick 2"); }), missing);
}

TEST_F(DaemonTest, AnAttachedEventLogGetsTheEntriesAsTheyAre) {
  TEventLog log("handler_test", LogPath());
  daemon_->AttachEventLog(log);
  EXPECT_TRUE(daemon_->LogMessage("tick 1"));
  EXPECT_TRUE(daemon_->LogError("failed"));
  const std::vector<velk::testing::EventEntry> entries =
      velk::testing::ParseEventLog(velk::testing::ReadFile(LogPath()), "handler_test");
  ASSERT_EQ(entries.size(), 2U);
  EXPECT_EQ(entries[0].level, "Info");
  EXPECT_EQ(entries[0].text, "tick 1");
  EXPECT_EQ(entries[1].level, "Error");
  EXPECT_EQ(entries[1].text, "failed");
}

// Outside a run no shutdown can begin, so a loop that waits by WaitFor
// runs no cycle, instead of waiting for ever.
TEST_F(DaemonTest, AWaitOutsideARunAnswersFalseAtOnce) { EXPECT_FALSE(daemon_->WaitFor(24h)); }

TEST_F(DaemonTest, AWaitInARunLastsItsTimeUntilTheShutdownBegins) {
  DaemonRun run(nullptr);
  daemon_->SetRun(&run);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(daemon_->WaitFor(50ms));
  EXPECT_GE(std::chrono::steady_clock::now() - before, 50ms);
  EXPECT_TRUE(daemon_->WaitFor(0ms));
  EXPECT_TRUE(daemon_->WaitFor(-5ms));

  // A wait far longer than the test is ended by the shutdown's beginning,
  // which another thread tells; a day's wait would time the test out.
  std::future<bool> waited = std::async(std::launch::async, [&] { return daemon_->WaitFor(24h); });
  EXPECT_EQ(waited.wait_for(100ms), std::future_status::timeout) << "the wait ended by itself";
  run.ShutdownBegun();
  ASSERT_EQ(waited.wait_for(10s), std::future_status::ready) << "the shutdown did not end the wait";
  EXPECT_FALSE(waited.get());

  // From then on, every wait answers false at once, the longest too.
  EXPECT_FALSE(daemon_->WaitFor(0ms));
  EXPECT_FALSE(daemon_->WaitFor(std::chrono::milliseconds::max()));
  daemon_->SetRun(nullptr);
}

}  // namespace
}  // namespace velk::daemons
