#include "daemons/watcher.h"

#include <sys/stat.h>

#include <chrono>

#include "velk/components/published.h"

namespace presence {

using velk::components::ClassInfo;
using velk::components::IntegerProperty;
using velk::components::MethodInfo;
using velk::components::PropertyInfo;
using velk::components::PublishedMethod;
using velk::components::StringProperty;

const ClassInfo& TWatcher::StaticClass() {
  static const PropertyInfo kProperties[] = {
      StringProperty<&TWatcher::file_name_>("FileName"),
      IntegerProperty<&TWatcher::poll_ms_>("PollMs"),
  };
  static const MethodInfo kMethods[] = {
      PublishedMethod<&TWatcher::WatcherStart>("WatcherStart"),
      PublishedMethod<&TWatcher::WatcherExecute>("WatcherExecute"),
      PublishedMethod<&TWatcher::WatcherShutDown>("WatcherShutDown"),
  };
  static const ClassInfo kClass = velk::components::DescribeClass<TWatcher, TDaemon>(kProperties, kMethods);
  return kClass;
}

bool TWatcher::Present() const {
  // Any failure of stat counts as absent, not just a missing file, and a directory of that name
  // counts as present.
  struct stat status {};
  return ::stat(file_name_.c_str(), &status) == 0;
}

void TWatcher::WatcherStart(TCustomDaemon& /*sender*/, bool& ok) {
  ok = !file_name_.empty() && poll_ms_ > 0;
  if (!ok) return;
  // This first look is the baseline for the loop: a file already there at the start is not logged
  // as appeared.
  present_ = Present();
  LogMessage("watching " + file_name_ + (present_ ? ": present" : ": absent"));
}

void TWatcher::WatcherExecute(TCustomDaemon& /*sender*/) {
  while (WaitFor(std::chrono::milliseconds(poll_ms_))) {
    const bool present = Present();
    if (present != present_) {
      present_ = present;
      changes_.fetch_add(1, std::memory_order_relaxed);
      LogMessage(file_name_ + (present ? " appeared" : " vanished"));
    }
    // A poll that writes no entry is a cycle all the same: the watcher lives.
    CloseCycle(file_name_ + (present ? ": present" : ": absent"));
  }
}

void TWatcher::WatcherShutDown(TCustomDaemon& /*sender*/) {
  LogMessage("watched " + file_name_ + ": " + std::to_string(changes_.load(std::memory_order_relaxed)) + " changes");
}

}  // namespace presence
