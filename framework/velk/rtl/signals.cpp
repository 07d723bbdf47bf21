#include "velk/rtl/signals.h"

#include <signal.h>
#include <time.h>

#include <cerrno>

namespace velk::rtl {

namespace {

// The wake-up must reach the waiting thread whatever the state of the
// process's signal queue. A real-time signal needs a queue entry, which the
// kernel refuses (EAGAIN) once the user's pending signals reach
// RLIMIT_SIGPENDING, and another process of the same user can fill that
// queue. A standard signal is only a pending bit: when no entry can be had,
// the kernel still sets the bit and drops the sender's details, so the
// thread is always woken, and one wake-up not yet taken absorbs the next.
// SIGURG is the standard signal with no meaning here: its default action is
// to do nothing, nothing in the process asks for it (no socket has an
// owner), and one sent from outside, blocked in every thread, only wakes the
// waiting thread, which waits again. The signals whose default action ends
// the process (SIGHUP, SIGUSR1, SIGUSR2, SIGALRM and the like) stay
// unblocked and keep that action. No descriptor is needed either, which an
// eventfd or a pipe would be, and which a process at its descriptor limit
// could not make.
int WakeSignal() noexcept { return SIGURG; }

sigset_t HandledSignals() noexcept {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGQUIT);
  sigaddset(&set, WakeSignal());
  sigaddset(&set, SIGCONT);
  return set;
}

SignalEvent EventOf(int signal) noexcept {
  if (signal == WakeSignal()) return SignalEvent::kWake;
  if (signal == SIGCONT) return SignalEvent::kContinued;
  return SignalEvent::kShutdownRequest;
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
    if (signal > 0) return EventOf(signal);
    // EINTR: a stop, whose SIGCONT the next call takes; wait again.
  }
}

SignalEvent WaitForSignal(std::int64_t timeout_ms) noexcept {
  const sigset_t set = HandledSignals();
  const timespec timeout{static_cast<time_t>(timeout_ms / 1000), static_cast<long>(timeout_ms % 1000) * 1'000'000};
  const int signal = sigtimedwait(&set, nullptr, &timeout);
  if (signal > 0) return EventOf(signal);
  // EINTR: every signal outside the set either ends the process, is ignored
  // (and never wakes a thread) or stops it, so the wait was cut by a stop,
  // and returns once the process goes on. A debugger's stop cuts it the same
  // way, without any SIGCONT.
  return errno == EAGAIN ? SignalEvent::kTimedOut : SignalEvent::kContinued;
}

void WakeThread(pthread_t thread) noexcept { pthread_kill(thread, WakeSignal()); }

}  // namespace velk::rtl
