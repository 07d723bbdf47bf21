// The daemon of the probe programs, which the tests of runs with several
// daemons, one and none drive as real processes: every definition of their
// mappers runs a TProbe, which does what files in its working folder named
// after the definition's Name ("<Name>.<what>") say. A test creates them
// before the start or while the run goes on, and removes them:
//   <Name>.hold           OnStart waits while it exists;
//   <Name>.refuse         OnStart then refuses;
//   <Name>.start-throw    OnStart then throws "<Name> could not start";
//   <Name>.error          OnExecute writes the Error entry "sees an error" first;
//   <Name>.all-errors     every entry of the daemon's own goes at Error level;
//   <Name>.stall          a cycle, once its sleep is over, makes
//                         "<Name>.stalling" and waits while it exists;
//   <Name>.throw          the next cycle throws "<Name> failed on purpose";
//   <Name>.return         OnExecute makes "<Name>.returned" at the next
//                         cycle and returns, unasked;
//   <Name>.shutdown-hang  OnShutDown never returns.
// Each handler writes an entry as it begins ("starts", "executes", "shuts
// down"), so a test sees which handlers ran. A cycle sleeps CycleMs, writes
// the entry "<Name> cycle <n>" and closes with that text; with Interruptible
// true it waits CycleMs by WaitFor instead, and OnExecute returns as soon as
// the shutdown begins. TFastProbe and TSlowProbe differ only in their
// descriptions' CycleMs, so that two daemons of a run keep paces of their
// own; TDozeProbe waits 15 s a cycle, interruptibly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tests/support/named_class.h"
#include "velk/daemons/daemon.h"

namespace probe {

using velk::daemons::TCustomDaemon;

class TProbe : public velk::daemons::TDaemon {
 public:
  static const velk::components::ClassInfo& StaticClass();
  const velk::components::ClassInfo& Class() const noexcept override { return StaticClass(); }

  void ProbeStart(TCustomDaemon& sender, bool& ok);
  void ProbeExecute(TCustomDaemon& sender);
  void ProbeShutDown(TCustomDaemon& sender);

 private:
  bool Exists(const char* what) const;
  void Mark(const char* what) const;  // makes the file "<Name>.<what>"
  void WaitWhile(const char* what) const;
  void Write(std::string_view text);
  // The pause at the top of a cycle; false: the shutdown began meanwhile.
  bool Pause();

  std::int32_t cycle_ms_ = 100;
  bool interruptible_ = false;
  bool all_errors_ = false;
};

inline constexpr char kFastProbe[] = "TFastProbe";
inline constexpr char kSlowProbe[] = "TSlowProbe";
inline constexpr char kDozeProbe[] = "TDozeProbe";
using TFastProbe = velk::testing::TNamedClass<TProbe, kFastProbe>;
using TSlowProbe = velk::testing::TNamedClass<TProbe, kSlowProbe>;
using TDozeProbe = velk::testing::TNamedClass<TProbe, kDozeProbe>;

}  // namespace probe
