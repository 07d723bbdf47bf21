// presenced: a file-presence watcher beside a ticker, as two daemons of one
// program.
//
// The modules initialise in the order of kModules, before the main routine:
// the framework first (it finalises last), then the description-loading
// application class, then the daemon classes and the mapper. The main
// routine hands over to the application object, which reads the command
// line: -r runs both daemons until SIGTERM, SIGINT or SIGQUIT, -h helps.
#include <array>

#include "daemons/mapper.h"
#include "velk/daemons/application.h"
#include "velk/rtl/program.h"

namespace {

constexpr std::array kModules = {
    velk::rtl::Module{.initialize = nullptr, .finalize = &velk::daemons::FinalizeDaemonApp},
    velk::rtl::Module{&velk::daemons::InitializeStreamedDaemonApp, nullptr},
    velk::rtl::Module{&presence::Initialize, nullptr},
};

void MainRoutine() {
  auto& application = velk::daemons::Application();
  application.Initialize();
  application.Run();
}

}  // namespace

int main(int argc, char** argv) { return velk::rtl::RunProgram(argc, argv, kModules, &MainRoutine); }
