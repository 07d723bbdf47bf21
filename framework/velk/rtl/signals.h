// The one place that deals with signals.
//
// SIGTERM, SIGINT and SIGQUIT, the framework's own wake-up signal (SIGURG,
// whose default action is to do nothing) and SIGCONT are blocked in the
// first thread before any other exists, so every thread inherits the mask
// and none is ever interrupted or killed by them. They stay pending until a
// thread asks for them with WaitForSignal; nothing runs in signal context.
// A blocked SIGCONT still continues a stopped process (the kernel does that
// when it is sent); kept pending, it tells the waiting thread afterwards
// that the process was stopped, so that a wait bounded in time need not
// count the time in which no thread of the process could run.
//
// SIGPIPE and SIGXFSZ are ignored, so that a write into a pipe without a
// reader, or past the file-size limit, fails with EPIPE or EFBIG and takes
// the path of any other failed write instead of killing the process.
#pragma once

#include <pthread.h>

#include <cstdint>

namespace velk::rtl {

enum class SignalEvent {
  kShutdownRequest,  // SIGTERM, SIGINT or SIGQUIT
  kWake,             // WakeThread was called for the waiting thread
  kContinued,        // the process was stopped and continued (SIGCONT)
  kTimedOut,         // none came in the time given
};

// Blocks the signals above in the calling thread.
void BlockSignals() noexcept;

// Ignores SIGPIPE and SIGXFSZ for the whole process.
void IgnoreWriteSignals() noexcept;

// Waits until one of the blocked signals is pending for the calling thread,
// takes it and says which kind it was.
SignalEvent WaitForSignal() noexcept;
// The same, for at most timeout_ms milliseconds (0: only what is pending).
// A wait that a stop interrupted returns kContinued once the process goes
// on, as the SIGCONT that follows may come only at the next call: the time
// it waited may hold the time stopped.
SignalEvent WaitForSignal(std::int64_t timeout_ms) noexcept;

// Makes WaitForSignal in thread return kWake (now, or at its next call).
// Never refused, not even when the signal queue is full; wake-ups not yet
// taken are taken as one. A wake-up may also come from outside the process,
// so the caller checks what it waits for after each kWake.
void WakeThread(pthread_t thread) noexcept;

}  // namespace velk::rtl
