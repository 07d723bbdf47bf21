// The notifier's state machine, case by case (service_notifier_test.h
// plays each script).
#include "velk/daemons/service_notifier_test.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velk::daemons::testing {
namespace {

// Each case gets its own fixture, so socket, log, clock and slots start fresh and no case sees
// what another sent. The body builds one notifier, plays the script against it, then compares two
// records: the datagrams gathered in sent_ and the Error entries of the log. A case that expects
// nothing in either, such as NoneRunning, is a demand for silence, not an omission.
TEST_P(NotifierTest, SendsWhatTheCallsAmountTo) {
  const NotifierCase& c = GetParam();
  // Checked before the notifier is built, since its settings take the socket's name. The failure
  // then points at the setup instead of at every expectation below.
  ASSERT_TRUE(manager_.Bound());
  // c.daemons is the number of starts that the notifier waits for before READY=1: in
  // AfterEveryStartEnded it is 2, so Running(0) sends nothing and the NotStarted that ends the
  // second start brings kReady. clock_ is handed over so that an Advance step moves the time the
  // notifier measures, with no real waiting.
  ServiceNotifier notifier(event_log_, c.daemons, ParseNotifierSettings(manager_.Name(), c.watchdog_usec, "", 1),
                           clock_);
  // Without this, a notifier that opened nothing would still pass NoneRunning, which expects no
  // datagram and no error.
  ASSERT_TRUE(notifier.Listening());
  // A failed ASSERT inside Play only returns from Play. The wrapper makes it end the test, so that
  // a script whose Fill did not fill the queue stops there and does not go on to sends that were
  // meant to be refused. A script must also place Running(n) before Cycle(n) or Ended(n), because
  // Play looks the slot up with at(), which throws for a daemon that has none yet.
  for (const Step& step : c.steps) ASSERT_NO_FATAL_FAILURE(Play(notifier, step));
  // Collects what is still queued after the last step; most scripts have no Read of their own.
  // Read appends to sent_, so a Read step in the script loses nothing: in WithThePing it removes
  // the filler and makes room, and this call then picks up both pings.
  Read();
  // One element is one whole datagram, so the comparison covers the order and also which lines
  // travelled together. In RefusedTwice the ready message and the ping of cycle 1 are both
  // refused, and the ping of cycle 2 must arrive as a single string that begins with READY=1; the
  // text of cycle 1 appears nowhere. EXPECT lets the log be checked even when this differs.
  EXPECT_EQ(sent_, c.sent);
  // A copy, because the parameter is const and the socket's name has to be written into the text.
  std::vector<std::string> errors = c.errors;
  for (std::string& error : errors) {
    // The name is known only once the fixture has bound its socket, so kRefused carries a
    // placeholder of 8 characters, the length replaced here. Only the first one in a text is
    // replaced; a text without it, such as kTooShort, is compared as it stands.
    if (const auto at = error.find("<socket>"); at != std::string::npos) error.replace(at, 8, manager_.Name());
  }
  // Errors() parses the log file and keeps the entries of level Error, so entries of other levels
  // do not disturb a case. The count matters as much as the text: RefusedTwice has two refused
  // sends and expects kRefused once.
  EXPECT_EQ(Errors(), errors);
}

// In microseconds, while Advance and the clock count milliseconds: this is 3000 ms. A first ping
// 3000 ms after ready is therefore at the interval and reported (TheInterval), whereas "3000001"
// with the same 3000 ms is just above the period and is not (BelowTheInterval). kTooShort spells
// this number out, so the two must change together.
constexpr char kWatched[] = "3000000";
// Cases with this value expect no WATCHDOG=1 at all, though their cycles are still reported to the
// notifier: in AfterACycle the first cycle delivers the READY=1 that was refused, and the second
// sends nothing.
constexpr char kUnwatched[] = "";

// READY=1 once every start has ended with a daemon running; after a failed
// start, without a status, so that the status keeps the failure.
INSTANTIATE_TEST_SUITE_P(
    Ready, NotifierTest,
    ::testing::Values(NotifierCase{"OneDaemon", 1, kUnwatched, {Running(0, "heartbeat")}, {kReady}, {}},
                      NotifierCase{"AfterEveryStartEnded",
                                   2,
                                   kWatched,
                                   {Running(0, "tick"), Cycle(0, "1"), NotStarted()},
                                   {"WATCHDOG=1\nSTATUS=Last tick 1", kReady},
                                   {}},
                      NotifierCase{"BesideAFailedStart",
                                   2,
                                   kWatched,
                                   {Running(0, "tick"), Threw(DaemonHandler::kStart, "poll"), NotStarted()},
                                   {"STATUS=Start failed: Disk Full", "READY=1"},
                                   {}},
                      NotifierCase{"NoneRunning", 2, kWatched, {NotStarted(), NotStarted()}, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A ping once every daemon that runs has closed a cycle, its status the text
// of the cycle that completed the round, named as that daemon names its
// cycles; none while one of them stalls; none waits for an ended daemon.
INSTANTIATE_TEST_SUITE_P(
    Pings, NotifierTest,
    ::testing::Values(
        NotifierCase{"OneDaemon",
                     1,
                     kWatched,
                     {Running(0, "heartbeat"), Cycle(0, "3-1-27 15:00:01"), Cycle(0, "3-1-27 15:00:02")},
                     {kReady, "WATCHDOG=1\nSTATUS=Last heartbeat 3-1-27 15:00:01",
                      "WATCHDOG=1\nSTATUS=Last heartbeat 3-1-27 15:00:02"},
                     {}},
        NotifierCase{"OneDaemonUnnamed",
                     1,
                     kWatched,
                     {Running(0, ""), Cycle(0, "1")},
                     {kReady, "WATCHDOG=1\nSTATUS=Last cycle 1"},
                     {}},
        NotifierCase{"TwoDaemons",
                     2,
                     kWatched,
                     {Running(0, "tick"), Running(1, "poll"), Cycle(0, "1"), Cycle(0, "2"), Cycle(1, "a"),
                      Cycle(1, "b"), Cycle(0, "3")},
                     {kReady, "WATCHDOG=1\nSTATUS=Last poll a", "WATCHDOG=1\nSTATUS=Last tick 3"},
                     {}},
        NotifierCase{"AStallHoldsThemBack",
                     2,
                     kWatched,
                     {Running(0, "tick"), Running(1, "poll"), Cycle(0, "1"), Cycle(0, "2"), Cycle(0, "3")},
                     {kReady},
                     {}},
        NotifierCase{"AnEndedDaemonIsNotWaitedFor",
                     2,
                     kWatched,
                     {Running(0, "tick"), Running(1, "poll"), Cycle(0, "1"), Ended(1), Cycle(0, "2"), Cycle(0, "3")},
                     {kReady, "WATCHDOG=1\nSTATUS=Last tick 2", "WATCHDOG=1\nSTATUS=Last tick 3"},
                     {}},
        NotifierCase{
            "Unwatched", 1, kUnwatched, {Running(0, "heartbeat"), Cycle(0, "1"), Cycle(0, "2")}, {kReady}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A failure names the handler that failed, whatever the status was then;
// the pings after it go bare, so that the status keeps it.
INSTANTIATE_TEST_SUITE_P(
    Failure, NotifierTest,
    ::testing::Values(
        NotifierCase{"ACycleOfTheOnlyDaemon",
                     1,
                     kWatched,
                     {Running(0, "heartbeat"), Cycle(0, "1"), Threw(DaemonHandler::kExecute, "heartbeat"), Ended(0)},
                     {kReady, "WATCHDOG=1\nSTATUS=Last heartbeat 1", "STATUS=Heartbeat failed: Disk Full"},
                     {}},
        NotifierCase{
            "ACycleBesideAnother",
            2,
            kWatched,
            {Running(0, "tick"), Running(1, "poll"), Cycle(0, "1"), Cycle(1, "a"),
             Threw(DaemonHandler::kExecute, "poll"), Ended(1), Cycle(0, "2"), Cycle(0, "3")},
            {kReady, "WATCHDOG=1\nSTATUS=Last poll a", "STATUS=Poll failed: Disk Full", "WATCHDOG=1", "WATCHDOG=1"},
            {}},
        NotifierCase{"AnUnnamedCycle",
                     1,
                     kWatched,
                     {Running(0, ""), Threw(DaemonHandler::kExecute, "")},
                     {kReady, "STATUS=Cycle failed: Disk Full"},
                     {}},
        NotifierCase{"TheOnlyStart",
                     1,
                     kWatched,
                     {Threw(DaemonHandler::kStart, "heartbeat"), NotStarted()},
                     {"STATUS=Start failed: Disk Full"},
                     {}},
        NotifierCase{"ACycleAfterTheShutdownBegan",
                     1,
                     kWatched,
                     {Running(0, "heartbeat"), Stopping(), Threw(DaemonHandler::kExecute, "heartbeat")},
                     {kReady, kStopping, "STATUS=Heartbeat failed: Disk Full"},
                     {}},
        NotifierCase{"TheShutdown",
                     1,
                     kWatched,
                     {Running(0, "heartbeat"), Stopping(), Threw(DaemonHandler::kShutDown, "heartbeat")},
                     {kReady, kStopping, "STATUS=Shutdown failed: Disk Full"},
                     {}}),
    [](const auto& info) { return std::string(info.param.name); });

// STOPPING=1 once, and no ping after it, nor a READY=1 still due.
INSTANTIATE_TEST_SUITE_P(
    Stopping, NotifierTest,
    ::testing::Values(
        NotifierCase{"OneDaemon",
                     1,
                     kWatched,
                     {Running(0, "heartbeat"), Cycle(0, "1"), Stopping(), Cycle(0, "2"), Stopping()},
                     {kReady, "WATCHDOG=1\nSTATUS=Last heartbeat 1", kStopping},
                     {}},
        NotifierCase{"TwoDaemons",
                     2,
                     kWatched,
                     {Running(0, "tick"), Running(1, "poll"), Stopping(), Cycle(0, "1"), Cycle(1, "a")},
                     {kReady, kStopping},
                     {}},
        NotifierCase{
            "BeforeReady", 2, kWatched, {Running(0, "tick"), Stopping(), Running(1, "poll")}, {kStopping}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A READY=1 that a full queue refused goes at the head of the next datagram,
// or after the next cycle when no ping is asked for, until one gets through;
// the refusal is reported once.
INSTANTIATE_TEST_SUITE_P(
    RefusedReady, NotifierTest,
    ::testing::Values(
        NotifierCase{"WithThePing",
                     1,
                     kWatched,
                     {Fill(), Running(0, "heartbeat"), Read(), Cycle(0, "1"), Cycle(0, "2")},
                     {"READY=1\nWATCHDOG=1\nSTATUS=Last heartbeat 1", "WATCHDOG=1\nSTATUS=Last heartbeat 2"},
                     {kRefused}},
        NotifierCase{"AfterACycle",
                     1,
                     kUnwatched,
                     {Fill(), Running(0, "heartbeat"), Read(), Cycle(0, "1"), Cycle(0, "2")},
                     {kReady},
                     {kRefused}},
        NotifierCase{"RefusedTwice",
                     1,
                     kWatched,
                     {Fill(), Running(0, "heartbeat"), Cycle(0, "1"), Read(), Cycle(0, "2")},
                     {"READY=1\nWATCHDOG=1\nSTATUS=Last heartbeat 2"},
                     {kRefused}},
        NotifierCase{"WithAFailure",
                     1,
                     kWatched,
                     {Fill(), Running(0, "heartbeat"), Read(), Threw(DaemonHandler::kExecute, "heartbeat")},
                     {"READY=1\nSTATUS=Heartbeat failed: Disk Full"},
                     {kRefused}}),
    [](const auto& info) { return std::string(info.param.name); });

// WATCHDOG_USEC is held against the time from ready to the first ping, on
// the notifier's clock: the time before ready, later pings, and a first
// ping after a lost entry do not count.
INSTANTIATE_TEST_SUITE_P(
    Period, NotifierTest,
    ::testing::Values(
        NotifierCase{"ASecond",
                     1,
                     kWatched,
                     {Running(0, "heartbeat"), Advance(1000), Cycle(0, "1")},
                     {kReady, "WATCHDOG=1\nSTATUS=Last heartbeat 1"},
                     {}},
        NotifierCase{"TheInterval",
                     1,
                     kWatched,
                     {Running(0, "heartbeat"), Advance(3000), Cycle(0, "1"), Advance(3000), Cycle(0, "2")},
                     {kReady, "WATCHDOG=1\nSTATUS=Last heartbeat 1", "WATCHDOG=1\nSTATUS=Last heartbeat 2"},
                     {kTooShort}},
        NotifierCase{"BelowTheInterval",
                     1,
                     "3000001",
                     {Running(0, "heartbeat"), Advance(3000), Cycle(0, "1")},
                     {kReady, "WATCHDOG=1\nSTATUS=Last heartbeat 1"},
                     {}},
        NotifierCase{
            "ALongStart",
            2,
            kWatched,
            {Running(0, "tick"), Advance(10'000), Running(1, "poll"), Advance(1000), Cycle(0, "1"), Cycle(1, "a")},
            {kReady, "WATCHDOG=1\nSTATUS=Last poll a"},
            {}},
        NotifierCase{"ALaterPing",
                     1,
                     kWatched,
                     {Running(0, "heartbeat"), Advance(1000), Cycle(0, "1"), Advance(10'000), Cycle(0, "2")},
                     {kReady, "WATCHDOG=1\nSTATUS=Last heartbeat 1", "WATCHDOG=1\nSTATUS=Last heartbeat 2"},
                     {}},
        NotifierCase{"AfterALostEntry",
                     1,
                     kWatched,
                     {Running(0, "heartbeat"), Advance(1000), EventLogFailed(), Advance(5000), Cycle(0, "2")},
                     {kReady, "STATUS=Event log failed: Disk Full", "WATCHDOG=1\nSTATUS=Last heartbeat 2"},
                     {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Without NOTIFY_SOCKET nothing is opened, and no call sends anything.
TEST(NotifierWithoutManagerTest, IsSilent) {
  // Declared first so that it is destroyed last, after the log and the notifier that work in it.
  // The fixture is not used here, as it would bind a manager's socket.
  velk::testing::TempDir dir;
  TEventLog event_log("velkd", dir / "velkd.log");
  // An interval is given and a single daemon expected, so the calls below are ones that would
  // bring a ready message and a ping if there were a manager. The silence is thus due to the
  // missing socket alone.
  ServiceNotifier notifier(event_log, 1, ParseNotifierSettings("", "3000000", "", 1));
  EXPECT_FALSE(notifier.Listening());
  // The caller gets a slot value even so, and need not ask first whether anyone listens.
  EXPECT_EQ(notifier.DaemonRunning("heartbeat"), ServiceNotifier::kNoSlot);
  // A daemon hands back whatever DaemonRunning gave it, so kNoSlot has to be accepted here and
  // must not be used as an index.
  notifier.CycleCompleted(ServiceNotifier::kNoSlot, "1");
  notifier.Stopping();
  // The raw file is compared, not just its Error entries, so an entry of any level fails the test:
  // running without a manager is a normal state and not worth a report.
  EXPECT_EQ(velk::testing::ReadFile(dir / "velkd.log"), "");
}

}  // namespace
}  // namespace velk::daemons::testing
