#include "src/roster/daemon_mapper1.h"

#include "velk/components/published.h"
#include "velk/daemons/registry.h"

namespace roster {

TDaemonMapper1* DaemonMapper1 = nullptr;

const velk::components::ClassInfo& TDaemonMapper1::StaticClass() {
  static const velk::components::ClassInfo kClass{
      "TDaemonMapper1", &TDaemonMapper::StaticClass(), {}, {}, &velk::components::CreateNew<TDaemonMapper1>};
  return kClass;
}

void RegisterMapper() { velk::daemons::RegisterDaemonMapper(TDaemonMapper1::StaticClass()); }

void Initialize() { RegisterMapper(); }

}  // namespace roster
