// A thread with a chosen stack size, joined by its owner.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>

namespace velk::rtl {

class Thread {
 public:
  // Starts body on a new thread with stack_size bytes of stack. Throws
  // Exception when the thread cannot be created.
  Thread(std::size_t stack_size, std::function<void()> body);
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // Joins the thread if Join has not.
  ~Thread();

  // Waits until body has returned.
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
