// The daemon of the test programs of a run with several daemons, or one:
// every definition of their mappers runs TPairDaemon, which does what the
// environment variable PAIR_<NAME> (the definition's name in upper case)
// says:
//   run (or unset)  starts, writes "executes" and then "beats" every 50 ms
//                   while running, and "shuts down" from OnShutDown;
//   error           the same, and an Error entry "sees an error" first;
//   refuse          OnStart answers false;
//   throw           OnStart throws "start failed on purpose";
//   hang            OnExecute never looks at the status and never returns;
//   hang-start      OnStart never returns.
// Each handler writes an entry as it begins ("starts", "shuts down"), so a
// test sees which handlers ran. Each program has a mapper of its own
// (pair_main.cpp), whose description says how many daemons there are.
#pragma once

#include <string>

#include "framework/daemons/daemon.h"

namespace pair {

class TPairDaemon : public velk::daemons::TDaemon {
 public:
  static const velk::components::ClassInfo& StaticClass();
  const velk::components::ClassInfo& Class() const noexcept override { return StaticClass(); }

  void PairStart(TCustomDaemon& sender, bool& ok);
  void PairExecute(TCustomDaemon& sender);
  void PairShutDown(TCustomDaemon& sender);

 private:
  std::string mode_;
};

}  // namespace pair
