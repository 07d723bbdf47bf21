// TWatcher: tells in the event log when a file appears and when it vanishes.
//
// The file's name comes from the daemon's stored description (FileName in
// watcher.desc), relative to the working folder of the run. Its worker looks
// every PollMs milliseconds and writes an entry only when the answer
// changes; OnShutDown writes how many changes it saw.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "velk/daemons/daemon.h"

namespace presence {

using velk::daemons::TCustomDaemon;

class TWatcher : public velk::daemons::TDaemon {
 public:
  static const velk::components::ClassInfo& StaticClass();
  const velk::components::ClassInfo& Class() const noexcept override { return StaticClass(); }

  // OnStart: refuses a description without a file name, else says what it
  // watches and whether the file is there now.
  void WatcherStart(TCustomDaemon& sender, bool& ok);
  // OnExecute: until the shutdown begins, wait PollMs, look, write an
  // entry when the file appeared or vanished, and close the cycle.
  void WatcherExecute(TCustomDaemon& sender);
  // OnShutDown, on the shutdown thread: the number of changes seen.
  void WatcherShutDown(TCustomDaemon& sender);

 private:
  bool Present() const;

  std::string file_name_;
  std::int32_t poll_ms_ = 250;
  bool present_ = false;                  // the worker's alone once running
  std::atomic<std::int64_t> changes_{0};  // read by OnShutDown
};

}  // namespace presence
