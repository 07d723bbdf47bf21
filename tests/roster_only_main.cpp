// velkd without PulseMod: every command must fail to bind TDaemon1.
#include <array>

#include "framework/daemons/application.h"
#include "framework/rtl/program.h"
#include "src/roster/daemon_mapper1.h"

int main(int argc, char** argv) {
  using namespace velk;  // NOLINT(google-build-using-namespace)
  // Each entry fills one of its two slots and leaves the other null. InitializeStreamedDaemonApp
  // comes before roster::Initialize in the array, and the lambda that initializes and runs the
  // application is passed separately.
  constexpr std::array kModules = {
      rtl::Module{.initialize = nullptr, .finalize = &daemons::FinalizeDaemonApp},
      rtl::Module{&daemons::InitializeStreamedDaemonApp, nullptr},
      rtl::Module{&roster::Initialize, nullptr},
  };
  return rtl::RunProgram(argc, argv, kModules, [] {
    daemons::Application().Initialize();
    daemons::Application().Run();
  });
}
