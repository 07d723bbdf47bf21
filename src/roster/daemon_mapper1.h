// RosterMod: the program's daemon mapper. TDaemonMapper1 adds nothing to
// TDaemonMapper; its one daemon definition lives in its stored description
// (daemon_mapper1.desc).
#pragma once

#include "velk/daemons/daemon_def.h"

namespace roster {

class TDaemonMapper1 : public velk::daemons::TDaemonMapper {
 public:
  static const velk::components::ClassInfo& StaticClass();
  const velk::components::ClassInfo& Class() const noexcept override { return StaticClass(); }
};

// Declared for the module; the framework keeps its own instance.
extern TDaemonMapper1* DaemonMapper1;

// Registers TDaemonMapper1 as the application's mapper class.
void RegisterMapper();

// Module initialisation: RegisterMapper.
void Initialize();

}  // namespace roster
