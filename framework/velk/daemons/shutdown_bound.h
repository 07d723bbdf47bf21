// The time that a shutdown is given, counted in the time that the process
// runs: from the first request on, every wait of the thread that waits for
// the run is charged the time it took, on the monotonic clock, except a
// wait that a stop of the process cut or that ended with the SIGCONT after
// one (rtl::SignalEvent::kContinued), which is charged nothing.
//
// The monotonic clock runs on while the process is stopped (Ctrl-Z, a
// debugger, SIGSTOP), and no clock of the system leaves that time out, so a
// wait lasts one step at most: the time stopped is never charged, and a
// stop lengthens the bound by at most the part of a step that ran before
// it. A SIGCONT sent
// from outside to a process that was not stopped forgives at most one step
// the same way; a process that may send it may stop this one as well.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "velk/rtl/signals.h"

namespace velk::daemons {

class ShutdownBound {
 public:
  static constexpr std::chrono::milliseconds kStep{100};

  explicit ShutdownBound(std::chrono::milliseconds bound) noexcept : left_(bound) {}

  // The first request: the counting begins. Later calls change nothing.
  void Begin() noexcept {
    if (begun_) return;
    begun_ = true;
    last_ = std::chrono::steady_clock::now();
  }
  bool Begun() const noexcept { return begun_; }
  // The bound has been used up.
  bool Passed() const noexcept { return begun_ && left_ <= std::chrono::steady_clock::duration::zero(); }

  // How long the next wait may last, in milliseconds: a step at most.
  std::int64_t NextWaitMs() const noexcept {
    return std::chrono::ceil<std::chrono::milliseconds>(std::clamp<std::chrono::steady_clock::duration>(
                                                            left_, std::chrono::steady_clock::duration::zero(), kStep))
        .count();
  }

  // A wait has ended with event: it is charged, as above.
  void Charge(rtl::SignalEvent event) noexcept {
    if (!begun_) return;
    const auto now = std::chrono::steady_clock::now();
    if (event != rtl::SignalEvent::kContinued) left_ -= now - last_;
    last_ = now;
  }

 private:
  std::chrono::steady_clock::duration left_;
  std::chrono::steady_clock::time_point last_{};
  bool begun_ = false;
};

}  // namespace velk::daemons
