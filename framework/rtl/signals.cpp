#include "framework/rtl/signals.h"

#include <signal.h>

namespace velk::rtl {

namespace {

int WakeSignal() noexcept { return SIGRTMIN; }

sigset_t HandledSignals() noexcept {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGQUIT);
  sigaddset(&set, WakeSignal());
  return set;
}

}  // namespace

void BlockSignals() noexcept {
  const sigset_t set = HandledSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void IgnoreWriteSignals() noexcept {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

SignalEvent WaitForSignal() noexcept {
  const sigset_t set = HandledSignals();
  for (;;) {
    const int signal = sigwaitinfo(&set, nullptr);
    if (signal == WakeSignal()) return SignalEvent::kWake;
    if (signal > 0) return SignalEvent::kShutdownRequest;
    // EINTR: a stop and continue, or a signal outside the set; wait again.
  }
}

void WakeThread(pthread_t thread) noexcept { pthread_kill(thread, WakeSignal()); }

}  // namespace velk::rtl
