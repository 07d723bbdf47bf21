#include "tests/probe/probe_daemon.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "velk/components/published.h"
#include "velk/rtl/time/clock.h"

namespace probe {

using velk::components::BooleanProperty;
using velk::components::ClassInfo;
using velk::components::IntegerProperty;
using velk::components::MethodInfo;
using velk::components::PropertyInfo;
using velk::components::PublishedMethod;
using velk::daemons::TCurrentStatus;

namespace {

constexpr std::int64_t kPollMs = 10;

}  // namespace

const ClassInfo& TProbe::StaticClass() {
  static const PropertyInfo kProperties[] = {
      IntegerProperty<&TProbe::cycle_ms_>("CycleMs"),
      BooleanProperty<&TProbe::interruptible_>("Interruptible"),
  };
  static const MethodInfo kMethods[] = {
      PublishedMethod<&TProbe::ProbeStart>("ProbeStart"),
      PublishedMethod<&TProbe::ProbeExecute>("ProbeExecute"),
      PublishedMethod<&TProbe::ProbeShutDown>("ProbeShutDown"),
  };
  static const ClassInfo kClass{"TProbe", &TDaemon::StaticClass(), kProperties, kMethods};
  return kClass;
}

bool TProbe::Exists(const char* what) const {
  struct stat status {};
  return ::stat((Definition().Name() + "." + what).c_str(), &status) == 0;
}

void TProbe::Mark(const char* what) const {
  const int fd = ::open((Definition().Name() + "." + what).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}

void TProbe::WaitWhile(const char* what) const {
  while (Exists(what)) velk::rtl::SleepMs(kPollMs);
}

void TProbe::Write(std::string_view text) {
  if (all_errors_) {
    LogError(text);
  } else {
    LogMessage(text);
  }
}

bool TProbe::Pause() {
  if (interruptible_) return WaitFor(std::chrono::milliseconds(cycle_ms_));
  velk::rtl::SleepMs(cycle_ms_);
  return true;
}

void TProbe::ProbeStart(TCustomDaemon& /*sender*/, bool& ok) {
  all_errors_ = Exists("all-errors");
  Write("starts");
  WaitWhile("hold");
  if (Exists("start-throw")) throw std::runtime_error(Definition().Name() + " could not start");
  ok = !Exists("refuse");
}

void TProbe::ProbeExecute(TCustomDaemon& /*sender*/) {
  Write("executes");
  if (Exists("error")) LogError("sees an error");
  for (int cycle = 1; Status() == TCurrentStatus::csRunning; ++cycle) {
    if (!Pause()) return;
    if (Exists("stall")) {
      Mark("stalling");
      WaitWhile("stall");
    }
    if (Exists("throw")) throw std::runtime_error(Definition().Name() + " failed on purpose");
    if (Exists("return")) {
      Mark("returned");
      return;
    }
    const std::string text = Definition().Name() + " cycle " + std::to_string(cycle);
    Write(text);
    CloseCycle(text);
  }
}

void TProbe::ProbeShutDown(TCustomDaemon& /*sender*/) {
  Write("shuts down");
  if (Exists("shutdown-hang")) {
    for (;;) velk::rtl::SleepMs(1000);
  }
}

}  // namespace probe
