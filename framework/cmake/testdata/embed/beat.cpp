#include "beat.h"

#include "velk/components/published.h"
#include "velk/daemons/registry.h"

namespace fixture {

const velk::components::ClassInfo& TBeat::StaticClass() {
  static const velk::components::ClassInfo kClass = velk::components::DescribeClass<TBeat, TDaemon>();
  return kClass;
}

const velk::components::ClassInfo& TBeatMapper::StaticClass() {
  static const velk::components::ClassInfo kClass = velk::components::DescribeClass<TBeatMapper, TDaemonMapper>();
  return kClass;
}

void Initialize() {
  velk::daemons::RegisterDaemonClass(TBeat::StaticClass());
  velk::daemons::RegisterDaemonMapper(TBeatMapper::StaticClass());
}

}  // namespace fixture
