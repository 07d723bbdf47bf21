// Threads: the one place that starts one and names it.
//
// Every thread of the framework is an rtl::Thread, and every one is named,
// by one rule: Start takes the name, and the new thread gives it to itself
// (pthread_setname_np on itself, one prctl) before its body runs, so it is
// there from the body's first instruction; nothing else names a thread.
// The kernel keeps 15 bytes of a name, and a longer one is cut there. The
// name is what ps -L, top -H, /proc/<pid>/task/<tid>/comm, gdb and a core
// dump show beside the thread. A daemon's worker is named after the daemon,
// its Name (the `name` of its stored description: Daemon1 in velkd). The
// first thread is never renamed: it keeps the executable's name, which is
// the process's own name for ps, pidof and the service manager.
#pragma once

#include <pthread.h>

#include <array>
#include <cstddef>
#include <functional>
#include <string_view>

#include "velk/rtl/status.h"

namespace velk::rtl {

class Thread {
 public:
  // The bytes of a name that the kernel keeps.
  static constexpr std::size_t kMaxNameSize = 15;

  // No thread yet: Start makes it.
  Thread() = default;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // Joins the thread if Join has not.
  ~Thread();

  // Starts body on a new thread named name (its first kMaxNameSize bytes;
  // an empty name leaves it the name of the thread that calls Start) with
  // stack_size bytes of stack, once per Thread. Fails with the cause that
  // pthread_create gives (EAGAIN at the process's limit of threads), and
  // then no thread runs. Naming cannot fail: the name is cut to fit, and a
  // NUL in it ends it there.
  Status Start(std::string_view name, std::size_t stack_size, std::function<void()> body);

  // Waits until body has returned; at once when no thread was started.
  void Join() noexcept;

 private:
  static void* Entry(void* self) noexcept;

  std::function<void()> body_;
  std::array<char, kMaxNameSize + 1> name_{};  // NUL-terminated
  pthread_t handle_{};
  bool joinable_ = false;
};

// Threads are told apart one way, by their pthread_t: the framework's
// threads and the others alike, on any thread.
using ThreadId = pthread_t;

// The calling thread.
inline ThreadId CurrentThread() noexcept { return pthread_self(); }
// thread is the calling one.
inline bool IsCurrentThread(ThreadId thread) noexcept { return pthread_equal(thread, pthread_self()) != 0; }

}  // namespace velk::rtl
