/*
 * Writes a line to the shared Log at each start, stop and shutdown, and one per pass while the
 * daemon runs. StaticClass publishes the four handlers by name so that the stored description can
 * bind them to the daemon's events. Initialize has to run before any handler does, because it
 * registers the class and opens Log.
 */
#include "src/pulse/daemon1.h"

#include <array>

#include "velk/components/published.h"
#include "velk/daemons/registry.h"
#include "velk/rtl/time/clock.h"
#include "velk/rtl/time/local_time.h"

namespace pulse {

using velk::components::ClassInfo;
using velk::components::MethodInfo;
using velk::components::PublishedMethod;
using velk::daemons::TCurrentStatus;

velk::rtl::TextFile Log;
TDaemon1* Daemon1 = nullptr;

namespace {

constexpr std::int64_t kHeartbeatMs = 1000;

std::string_view TimestampNow(velk::rtl::DateTimeBuffer out) { return velk::rtl::TimestampTextNow(out); }

}  // namespace

const ClassInfo& TDaemon1::StaticClass() {
  static const MethodInfo kMethods[] = {
      PublishedMethod<&TDaemon1::DataModuleStart>("DataModuleStart"),
      PublishedMethod<&TDaemon1::DataModuleStop>("DataModuleStop"),
      PublishedMethod<&TDaemon1::DataModuleShutDown>("DataModuleShutDown"),
      PublishedMethod<&TDaemon1::DataModuleExecute>("DataModuleExecute"),
  };
  static const ClassInfo kClass = velk::components::DescribeClass<TDaemon1, TDaemon>({}, kMethods);
  return kClass;
}

void TDaemon1::DataModuleStart(TCustomDaemon& /*sender*/, bool& ok) {
  ok = true;
  Log.WriteLine("Start");
}

void TDaemon1::DataModuleStop(TCustomDaemon& /*sender*/, bool& ok) {
  ok = true;
  Log.WriteLine("Stop");
}

void TDaemon1::DataModuleShutDown(TCustomDaemon& /*sender*/) { Log.WriteLine("Shutdown"); }

void TDaemon1::DataModuleExecute(TCustomDaemon& /*sender*/) {
  // Kept outside the loop so that a view into it stays valid through CloseCycle, until the next
  // TimestampNow call overwrites it.
  std::array<char, velk::rtl::kDateTimeTextSize> text{};
  // The status is read only here, before the sleep, so a stop that arrives during the sleep still
  // gets one more line and entry before the loop ends.
  while (Status() == TCurrentStatus::csRunning) {
    velk::rtl::SleepMs(kHeartbeatMs);
    Log.WriteLine(TimestampNow(text));
    const std::string_view entry = TimestampNow(text);
    LogMessage(entry);
    CloseCycle(entry);
  }
}

void RegisterDaemon() { velk::daemons::RegisterDaemonClass(TDaemon1::StaticClass()); }

void Initialize() {
  RegisterDaemon();
  // Assign has to come first: it gives Log the file name that Rewrite opens.
  Log.Assign("velklog.txt");
  Log.Rewrite();
}

}  // namespace pulse
