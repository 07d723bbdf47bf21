#include "daemons/mapper.h"

#include "daemons/ticker.h"
#include "daemons/watcher.h"
#include "velk/components/published.h"
#include "velk/daemons/registry.h"

namespace presence {

const velk::components::ClassInfo& TPresenceMapper::StaticClass() {
  static const velk::components::ClassInfo kClass =
      velk::components::DescribeClass<TPresenceMapper, velk::daemons::TDaemonMapper>();
  return kClass;
}

void Initialize() {
  velk::daemons::RegisterDaemonClass(TWatcher::StaticClass());
  velk::daemons::RegisterDaemonClass(TTicker::StaticClass());
  velk::daemons::RegisterDaemonMapper(TPresenceMapper::StaticClass());
}

}  // namespace presence
