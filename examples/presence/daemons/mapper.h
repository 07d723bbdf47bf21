// The program's daemon classes and its mapper, TPresenceMapper, whose stored
// description (mapper.desc) defines the two daemons: Watcher, a TWatcher,
// and Ticker, a TTicker.
#pragma once

#include "velk/daemons/daemon_def.h"

namespace presence {

class TPresenceMapper : public velk::daemons::TDaemonMapper {
 public:
  static const velk::components::ClassInfo& StaticClass();
  const velk::components::ClassInfo& Class() const noexcept override { return StaticClass(); }
};

// Module initialisation: registers TWatcher and TTicker as daemon classes
// and TPresenceMapper as the mapper.
void Initialize();

}  // namespace presence
