/*
 * Plays one of several scripted daemons, chosen by an environment variable. PairStart reads the
 * mode once and keeps it in mode_, on which PairExecute then relies, so the start handler must
 * have run first.
 */
#include "tests/pair/pair_daemon.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "framework/components/published.h"
#include "framework/rtl/letter_case.h"
#include "framework/rtl/time/clock.h"

namespace pair {

using velk::components::ClassInfo;
using velk::components::MethodInfo;
using velk::components::PublishedMethod;
using velk::daemons::TCurrentStatus;

namespace {

[[noreturn]] void SleepForEver() {
  for (;;) velk::rtl::SleepMs(1000);
}

}  // namespace

const ClassInfo& TPairDaemon::StaticClass() {
  static const MethodInfo kMethods[] = {
      PublishedMethod<&TPairDaemon::PairStart>("PairStart"),
      PublishedMethod<&TPairDaemon::PairExecute>("PairExecute"),
      PublishedMethod<&TPairDaemon::PairShutDown>("PairShutDown"),
  };
  static const ClassInfo kClass{
      "TPairDaemon", &TDaemon::StaticClass(), {}, kMethods, &velk::components::CreateNew<TPairDaemon>};
  return kClass;
}

// A definition named "Alpha" reads PAIR_ALPHA. A value that no comparison knows behaves like
// "run".
void TPairDaemon::PairStart(TCustomDaemon& /*sender*/, bool& ok) {
  const std::string variable = "PAIR_" + velk::rtl::UpperCase(Definition().Name());
  const char* mode = std::getenv(variable.c_str());
  mode_ = mode != nullptr ? mode : "run";
  LogMessage("starts");
  // ok is written only to refuse; otherwise the caller's value stands.
  if (mode_ == "refuse") ok = false;
  if (mode_ == "throw") throw std::runtime_error("start failed on purpose");
  if (mode_ == "hang-start") SleepForEver();
}

void TPairDaemon::PairExecute(TCustomDaemon& /*sender*/) {
  LogMessage("executes");
  if (mode_ == "error") LogError("sees an error");
  // The hang follows the "executes" entry, so a test can wait for that entry and know that the
  // worker has started.
  if (mode_ == "hang") SleepForEver();
  // A stop during the sleep still lets one last "beats" through.
  while (Status() == TCurrentStatus::csRunning) {
    velk::rtl::SleepMs(50);
    LogMessage("beats");
  }
}

void TPairDaemon::PairShutDown(TCustomDaemon& /*sender*/) { LogMessage("shuts down"); }

}  // namespace pair
