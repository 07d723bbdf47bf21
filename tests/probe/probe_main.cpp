// A probe program (probe_daemon.h) under the mapper PROBE_MAPPER_CLASS,
// which its build names, and whose description that build embeds.
#include "tests/probe/probe_daemon.h"
#include "tests/support/named_class.h"
#include "velk/components/published.h"
#include "velk/daemons/application.h"
#include "velk/daemons/registry.h"

namespace {

constexpr char kMapperClass[] = PROBE_MAPPER_CLASS;
using TMapper = velk::testing::TNamedClass<velk::daemons::TDaemonMapper, kMapperClass>;

void Initialize() {
  velk::daemons::RegisterDaemonClass(probe::TFastProbe::StaticClass());
  velk::daemons::RegisterDaemonClass(probe::TSlowProbe::StaticClass());
  velk::daemons::RegisterDaemonClass(probe::TDozeProbe::StaticClass());
  velk::daemons::RegisterDaemonMapper(TMapper::StaticClass());
}

}  // namespace

int main(int argc, char** argv) { return velk::daemons::RunDaemonProgram(argc, argv, {{&Initialize}}); }
