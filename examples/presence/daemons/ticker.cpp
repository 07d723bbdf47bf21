#include "daemons/ticker.h"

#include <chrono>
#include <string>

#include "velk/components/published.h"

namespace presence {

using velk::components::ClassInfo;
using velk::components::IntegerProperty;
using velk::components::MethodInfo;
using velk::components::PropertyInfo;
using velk::components::PublishedMethod;

const ClassInfo& TTicker::StaticClass() {
  static const PropertyInfo kProperties[] = {
      IntegerProperty<&TTicker::interval_ms_>("IntervalMs"),
  };
  static const MethodInfo kMethods[] = {
      PublishedMethod<&TTicker::TickerStart>("TickerStart"),
      PublishedMethod<&TTicker::TickerExecute>("TickerExecute"),
      PublishedMethod<&TTicker::TickerShutDown>("TickerShutDown"),
  };
  static const ClassInfo kClass = velk::components::DescribeClass<TTicker, TDaemon>(kProperties, kMethods);
  return kClass;
}

void TTicker::TickerStart(TCustomDaemon& /*sender*/, bool& ok) { ok = interval_ms_ > 0; }

void TTicker::TickerExecute(TCustomDaemon& /*sender*/) {
  while (WaitFor(std::chrono::milliseconds(interval_ms_))) {
    const std::string tick = "tick " + std::to_string(ticks_.fetch_add(1, std::memory_order_relaxed) + 1);
    LogMessage(tick);
    CloseCycle(tick);
  }
}

void TTicker::TickerShutDown(TCustomDaemon& /*sender*/) {
  LogMessage("ticked " + std::to_string(ticks_.load(std::memory_order_relaxed)) + " times");
}

}  // namespace presence
