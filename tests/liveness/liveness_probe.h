// The daemons of liveness_probe, a program of two daemons, First and
// Second, for the tests of what the service manager hears of several
// daemons. Each is told what to do by files in the working directory named
// after its Tag ("<Tag>.<what>"), which the test creates and removes while
// it runs:
//   - "<Tag>.hold": OnStart waits while it exists;
//   - "<Tag>.start-throw": OnStart then throws "<Tag> could not start";
//   - "<Tag>.refuse": OnStart then refuses;
//   - "<Tag>.stall": a cycle, once it began, waits while it exists;
//   - "<Tag>.throw": the next cycle throws "<Tag> failed on purpose";
//   - "<Tag>.return": OnExecute returns at the next cycle, unasked.
// A cycle sleeps CycleMs, writes the entry "<Tag> cycle <n>" and closes.
#pragma once

#include <cstdint>
#include <string>

#include "framework/daemons/daemon.h"
#include "framework/daemons/daemon_def.h"

namespace liveness {

using velk::daemons::TCustomDaemon;

class TProbe : public velk::daemons::TDaemon {
 public:
  static const velk::components::ClassInfo& StaticClass();
  const velk::components::ClassInfo& Class() const noexcept override { return StaticClass(); }

  void ProbeStart(TCustomDaemon& sender, bool& ok);
  void ProbeExecute(TCustomDaemon& sender);

 private:
  bool Exists(const char* what) const;

  std::string tag_;
  std::int32_t cycle_ms_ = 100;
};

// One class a definition, as each class has one stored description.
class TFirstProbe : public TProbe {
 public:
  static const velk::components::ClassInfo& StaticClass();
  const velk::components::ClassInfo& Class() const noexcept override { return StaticClass(); }
};

class TSecondProbe : public TProbe {
 public:
  static const velk::components::ClassInfo& StaticClass();
  const velk::components::ClassInfo& Class() const noexcept override { return StaticClass(); }
};

class TProbeMapper : public velk::daemons::TDaemonMapper {
 public:
  static const velk::components::ClassInfo& StaticClass();
  const velk::components::ClassInfo& Class() const noexcept override { return StaticClass(); }
};

// Module initialisation: the two daemon classes and the mapper.
void Initialize();

}  // namespace liveness
