// velkd: a heartbeat daemon.
//
// The modules initialise in the order of kModules, before the main routine,
// after the run-time start-up has blocked the termination signals for the
// life of the process: the framework first (nothing to initialise, it
// finalises last), then the description-loading module (the application
// class), then RosterMod (the mapper), then PulseMod (the daemon class and
// the log file). The main routine hands over to the application object,
// which does the rest.
#include <array>

#include "src/pulse/daemon1.h"
#include "src/roster/daemon_mapper1.h"
#include "velk/daemons/application.h"
#include "velk/rtl/program.h"

namespace {

constexpr std::array kModules = {
    velk::rtl::Module{.initialize = nullptr, .finalize = &velk::daemons::FinalizeDaemonApp},
    velk::rtl::Module{&velk::daemons::InitializeStreamedDaemonApp, nullptr},
    velk::rtl::Module{&roster::Initialize, nullptr},
    velk::rtl::Module{&pulse::Initialize, nullptr},
};

void MainRoutine() {
  auto& application = velk::daemons::Application();
  application.Initialize();
  application.Run();
}

}  // namespace

int main(int argc, char** argv) { return velk::rtl::RunProgram(argc, argv, kModules, &MainRoutine); }
