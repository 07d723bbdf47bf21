#include "velk/rtl/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <limits>
#include <string>

namespace velk::rtl {
namespace {

// The calling thread's name as the kernel holds it.
std::string OwnName() {
  std::array<char, 64> name{};
  if (pthread_getname_np(pthread_self(), name.data(), name.size()) != 0) return "?";
  return name.data();
}

constexpr std::size_t kStack = std::size_t{256} << 10;

// The name that the body of a thread started with given finds on itself.
std::string NameSeenInside(std::string_view given) {
  std::string seen;
  Thread thread;
  EXPECT_TRUE(thread.Start(given, kStack, [&] { seen = OwnName(); }).Ok());
  thread.Join();
  return seen;
}

// Seen from the body's first statement, so nothing that the body does runs
// under another name; the kernel keeps 15 bytes, and a longer name is cut
// to them, not refused.
TEST(Thread, TakesItsNameBeforeItsBodyRuns) {
  EXPECT_EQ(NameSeenInside("Daemon1"), "Daemon1");
  EXPECT_EQ(NameSeenInside("exactly15bytes."), "exactly15bytes.");
  EXPECT_EQ(NameSeenInside("a name of twenty one"), "a name of twent");
  EXPECT_EQ(NameSeenInside(std::string_view("cut\0here", 8)), "cut");
}

// The thread that starts another keeps its own name, and an empty name
// leaves the new thread that one.
TEST(Thread, LeavesTheStartingThreadsNameAlone) {
  const std::string own = OwnName();
  EXPECT_EQ(NameSeenInside(""), own);
  EXPECT_EQ(NameSeenInside("other"), "other");
  EXPECT_EQ(OwnName(), own);
}

// A thread that cannot be made (no room for its stack) is a failure, and
// its body never runs; joining it then returns at once.
TEST(Thread, AThreadThatCannotBeMadeIsAFailureAndRunsNothing) {
  bool ran = false;
  Thread thread;
  const Status started = thread.Start("huge", std::numeric_limits<std::size_t>::max() / 2, [&] { ran = true; });
  EXPECT_FALSE(started.Ok());
  EXPECT_EQ(started.Errno(), EAGAIN);
  thread.Join();
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace velk::rtl
