// PulseMod: the heartbeat daemon TDaemon1 and its log file.
//
// Its four handlers are published and bound to the daemon's events by its
// stored description (daemon1.desc). Each writes one line into Log: "Start",
// "Stop", "Shutdown", and, once a second while the daemon runs, the local
// date and time, which also goes into the event log.
#pragma once

#include <string_view>

#include "velk/daemons/daemon.h"
#include "velk/rtl/text_file.h"

namespace pulse {

using velk::daemons::TCustomDaemon;

class TDaemon1 : public velk::daemons::TDaemon {
 public:
  static const velk::components::ClassInfo& StaticClass();
  const velk::components::ClassInfo& Class() const noexcept override { return StaticClass(); }

  void DataModuleStart(TCustomDaemon& sender, bool& ok);
  void DataModuleStop(TCustomDaemon& sender, bool& ok);
  void DataModuleShutDown(TCustomDaemon& sender);
  // The heartbeat loop: while the status is running, sleep 1000 ms, write
  // the timestamp line, then hand a second reading to LogMessage and close
  // the cycle with it.
  void DataModuleExecute(TCustomDaemon& sender);

  // A cycle is a heartbeat: the service manager reads "Last heartbeat
  // <timestamp>", or "Heartbeat failed: <message>".
  std::string_view CycleName() const noexcept override { return "heartbeat"; }
};

// The heartbeat log file, "velklog.txt" in the start directory, shared by
// every handler; open from module initialisation until the process ends.
extern velk::rtl::TextFile Log;

// Declared for the module; the framework creates and owns the instances.
extern TDaemon1* Daemon1;

// Registers TDaemon1 with the framework under its class name.
void RegisterDaemon();

// Module initialisation: RegisterDaemon, then create the log file.
void Initialize();

}  // namespace pulse
