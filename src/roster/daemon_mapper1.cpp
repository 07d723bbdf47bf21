/*
 * Describes the mapper class to the framework and registers it; the ClassInfo is one static
 * object, built on the first call, so its address identifies the class.
 */
#include "src/roster/daemon_mapper1.h"

#include "velk/components/published.h"
#include "velk/daemons/registry.h"

namespace roster {

TDaemonMapper1* DaemonMapper1 = nullptr;

const velk::components::ClassInfo& TDaemonMapper1::StaticClass() {
  static const velk::components::ClassInfo kClass =
      velk::components::DescribeClass<TDaemonMapper1, velk::daemons::TDaemonMapper>();
  return kClass;
}

void RegisterMapper() { velk::daemons::RegisterDaemonMapper(TDaemonMapper1::StaticClass()); }

void Initialize() { RegisterMapper(); }

}  // namespace roster
