// TTicker: writes "tick <n>" into the event log every IntervalMs
// milliseconds while it runs, n counting from 1; OnShutDown writes the
// count reached.
#pragma once

#include <atomic>
#include <cstdint>

#include "velk/daemons/daemon.h"

namespace presence {

using velk::daemons::TCustomDaemon;

class TTicker : public velk::daemons::TDaemon {
 public:
  static const velk::components::ClassInfo& StaticClass();
  const velk::components::ClassInfo& Class() const noexcept override { return StaticClass(); }

  // OnStart: refuses an interval that is not positive.
  void TickerStart(TCustomDaemon& sender, bool& ok);
  // OnExecute: until the shutdown begins, wait IntervalMs, then write the
  // tick and close the cycle.
  void TickerExecute(TCustomDaemon& sender);
  // OnShutDown, on the shutdown thread: the ticks written.
  void TickerShutDown(TCustomDaemon& sender);

 private:
  std::int32_t interval_ms_ = 1000;
  std::atomic<std::int64_t> ticks_{0};
};

}  // namespace presence
