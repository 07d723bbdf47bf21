#include "framework/rtl/thread.h"

namespace velk::rtl {

Status Thread::Start(std::size_t stack_size, std::function<void()> body) {
  body_ = std::move(body);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, stack_size);
  const int error = pthread_create(&handle_, &attributes, &Thread::Entry, this);
  pthread_attr_destroy(&attributes);
  if (error != 0) return Status::Failure(error);
  joinable_ = true;
  return {};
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
