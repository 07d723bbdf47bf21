/*
 * Creates the daemon from its stored description and runs the handlers through the bound events,
 * so that binding and handler are tested together. The fixture points the global Log at a file in
 * a temporary directory before each test body, and the tests read that file back to see what was
 * written.
 */
#include "src/pulse/daemon1.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "velk/components/creation.h"

namespace pulse {
namespace {

using velk::testing::ReadFile;
using velk::testing::TempDir;

class Daemon1Test : public ::testing::Test {
 protected:
  Daemon1Test() : daemon_(velk::components::CreateComponent<TDaemon1>(TDaemon1::StaticClass())) {
    Log.Assign(dir_ / "velklog.txt");
    Log.Rewrite();
  }

  TDaemon1& Daemon() { return *daemon_; }

  // Declared before daemon_, so the directory is destroyed after the daemon.
  TempDir dir_;
  velk::components::Owned<TDaemon1> daemon_;
};

TEST_F(Daemon1Test, ItsDescriptionSetsTheDesignValuesAndBindsFourEvents) {
  TDaemon1& daemon = Daemon();
  EXPECT_EQ(daemon.Name(), "Daemon1");
  EXPECT_FALSE(daemon.OldCreateOrder());
  EXPECT_EQ(daemon.Height(), 172);
  EXPECT_EQ(daemon.HorizontalOffset(), 342);
  EXPECT_EQ(daemon.VerticalOffset(), 210);
  EXPECT_EQ(daemon.Width(), 193);
  EXPECT_TRUE(daemon.OnStart().Assigned());
  EXPECT_TRUE(daemon.OnStop().Assigned());
  EXPECT_TRUE(daemon.OnShutDown().Assigned());
  EXPECT_TRUE(daemon.OnExecute().Assigned());
  EXPECT_FALSE(daemon.OnPause().Assigned());
  EXPECT_FALSE(daemon.OnContinue().Assigned());
}

TEST_F(Daemon1Test, TheBoundHandlersWriteTheirLines) {
  TDaemon1& daemon = Daemon();
  bool ok = false;
  daemon.OnStart()(daemon, ok);
  EXPECT_TRUE(ok);
  // Cleared so that the true checked below must come from OnStop.
  ok = false;
  daemon.OnStop()(daemon, ok);
  EXPECT_TRUE(ok);
  daemon.OnShutDown()(daemon);
  // Log is still open here, so each line must have reached the file by the time its handler
  // returned.
  EXPECT_EQ(ReadFile(dir_ / "velklog.txt"), "Start\nStop\nShutdown\n");
}

TEST_F(Daemon1Test, TheHeartbeatLoopEndsAtOnceWhenTheDaemonIsNotRunning) {
  TDaemon1& daemon = Daemon();
  daemon.OnExecute()(daemon);  // csStopped: no sleep, no line
  EXPECT_EQ(ReadFile(dir_ / "velklog.txt"), "");
}

}  // namespace
}  // namespace pulse
