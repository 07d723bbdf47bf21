// TBeat, a daemon that does nothing, and TBeatMapper, whose description
// defines one of it. TAlias is another name for TBeat.
#pragma once

#include "velk/daemons/daemon.h"
#include "velk/daemons/daemon_def.h"

namespace fixture {

class TBeat : public velk::daemons::TDaemon {
 public:
  static const velk::components::ClassInfo& StaticClass();
  const velk::components::ClassInfo& Class() const noexcept override { return StaticClass(); }
};

using TAlias = TBeat;

class TBeatMapper : public velk::daemons::TDaemonMapper {
 public:
  static const velk::components::ClassInfo& StaticClass();
  const velk::components::ClassInfo& Class() const noexcept override { return StaticClass(); }
};

void Initialize();

}  // namespace fixture
