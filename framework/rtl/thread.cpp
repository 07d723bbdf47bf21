#include "framework/rtl/thread.h"

#include <string>

#include "framework/rtl/exception.h"
#include "framework/rtl/system_error.h"

namespace velk::rtl {

Thread::Thread(std::size_t stack_size, std::function<void()> body) : body_(std::move(body)) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, stack_size);
  const int error = pthread_create(&handle_, &attributes, &Thread::Entry, this);
  pthread_attr_destroy(&attributes);
  if (error != 0) Raise<Exception>("Exception", "Failed to create thread: " + SysErrorMessage(error));
  joinable_ = true;
}

Thread::~Thread() { Join(); }

void Thread::Join() noexcept {
  if (!joinable_) return;
  pthread_join(handle_, nullptr);
  joinable_ = false;
}

void* Thread::Entry(void* self) noexcept {
  static_cast<Thread*>(self)->body_();
  return nullptr;
}

}  // namespace velk::rtl
