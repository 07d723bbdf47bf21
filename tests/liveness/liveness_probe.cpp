/*
 * Runs two daemons that share all their behaviour in TProbe and differ only in class name, and so
 * in stored description. The description supplies the tag, the tag selects the control files, and
 * the handlers look for those files afresh at each step, so a test can steer a running process.
 */
#include "tests/liveness/liveness_probe.h"

#include <sys/stat.h>

#include <array>
#include <stdexcept>

#include "framework/components/published.h"
#include "framework/daemons/application.h"
#include "framework/daemons/registry.h"
#include "framework/rtl/program.h"
#include "framework/rtl/time/clock.h"

namespace liveness {

using velk::components::ClassInfo;
using velk::components::CreateNew;
using velk::components::IntegerProperty;
using velk::components::MethodInfo;
using velk::components::PropertyInfo;
using velk::components::PublishedMethod;
using velk::components::StringProperty;
using velk::daemons::TCurrentStatus;

namespace {

constexpr std::int64_t kPollMs = 10;

}  // namespace

const ClassInfo& TProbe::StaticClass() {
  static const PropertyInfo kProperties[] = {
      StringProperty<&TProbe::tag_>("Tag"),
      IntegerProperty<&TProbe::cycle_ms_>("CycleMs"),
  };
  static const MethodInfo kMethods[] = {
      PublishedMethod<&TProbe::ProbeStart>("ProbeStart"),
      PublishedMethod<&TProbe::ProbeExecute>("ProbeExecute"),
  };
  // No creation function here, unlike in the two derived records: those are the classes that get
  // registered and created.
  static const ClassInfo kClass{"TProbe", &TDaemon::StaticClass(), kProperties, kMethods};
  return kClass;
}

const ClassInfo& TFirstProbe::StaticClass() {
  static const ClassInfo kClass{"TFirstProbe", &TProbe::StaticClass(), {}, {}, &CreateNew<TFirstProbe>};
  return kClass;
}

const ClassInfo& TSecondProbe::StaticClass() {
  static const ClassInfo kClass{"TSecondProbe", &TProbe::StaticClass(), {}, {}, &CreateNew<TSecondProbe>};
  return kClass;
}

const ClassInfo& TProbeMapper::StaticClass() {
  static const ClassInfo kClass{"TProbeMapper", &TDaemonMapper::StaticClass(), {}, {}, &CreateNew<TProbeMapper>};
  return kClass;
}

// The path is relative to the working directory: tag "Second" and what "stall" give
// "Second.stall". Any failure of stat counts as absent.
bool TProbe::Exists(const char* what) const {
  struct stat status {};
  return ::stat((tag_ + "." + what).c_str(), &status) == 0;
}

// The hold comes first, so a test can place "hold" and "refuse" together and let the refusal
// happen when it removes "hold". If "start-throw" and "refuse" both exist, the throw wins and ok
// is not set.
void TProbe::ProbeStart(TCustomDaemon& /*sender*/, bool& ok) {
  while (Exists("hold")) velk::rtl::SleepMs(kPollMs);
  if (Exists("start-throw")) throw std::runtime_error(tag_ + " could not start");
  ok = !Exists("refuse");
}

void TProbe::ProbeExecute(TCustomDaemon& /*sender*/) {
  // The status is read only between cycles, and the stall below does not look at it, so a stalled
  // daemon ends only after its file is removed.
  for (int cycle = 1; Status() == TCurrentStatus::csRunning; ++cycle) {
    velk::rtl::SleepMs(cycle_ms_);
    while (Exists("stall")) velk::rtl::SleepMs(kPollMs);
    // Checked after the sleep and before the entry, so a cycle that throws or returns leaves no
    // "cycle" entry and does not close.
    if (Exists("throw")) throw std::runtime_error(tag_ + " failed on purpose");
    if (Exists("return")) return;
    const std::string text = tag_ + " cycle " + std::to_string(cycle);
    LogMessage(text);
    CloseCycle(text);
  }
}

void Initialize() {
  velk::daemons::RegisterDaemonClass(TFirstProbe::StaticClass());
  velk::daemons::RegisterDaemonClass(TSecondProbe::StaticClass());
  velk::daemons::RegisterDaemonMapper(TProbeMapper::StaticClass());
}

}  // namespace liveness

namespace {

// The order matters: the framework's entry stands first so that it is finalised last, and
// description loading is set up before the classes are registered.
constexpr std::array kModules = {
    velk::rtl::Module{.initialize = nullptr, .finalize = &velk::daemons::FinalizeDaemonApp},
    velk::rtl::Module{&velk::daemons::InitializeStreamedDaemonApp, nullptr},
    velk::rtl::Module{&liveness::Initialize, nullptr},
};

void MainRoutine() {
  auto& application = velk::daemons::Application();
  application.Initialize();
  application.Run();
}

}  // namespace

int main(int argc, char** argv) { return velk::rtl::RunProgram(argc, argv, kModules, &MainRoutine); }
