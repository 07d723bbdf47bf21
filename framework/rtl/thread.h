// A thread with a chosen stack size, joined by its owner.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>

#include "framework/rtl/status.h"

namespace velk::rtl {

class Thread {
 public:
  // No thread yet: Start makes it.
  Thread() = default;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // Joins the thread if Join has not.
  ~Thread();

  // Starts body on a new thread with stack_size bytes of stack, once per
  // Thread; fails with the cause that pthread_create gives (EAGAIN at the
  // process's limit of threads), and then no thread runs.
  Status Start(std::size_t stack_size, std::function<void()> body);

  // Waits until body has returned; at once when no thread was started.
  void Join() noexcept;

 private:
  static void* Entry(void* self) noexcept;

  std::function<void()> body_;
  pthread_t handle_{};
  bool joinable_ = false;
};

// The calling thread.
inline pthread_t CurrentThread() noexcept { return pthread_self(); }

}  // namespace velk::rtl
