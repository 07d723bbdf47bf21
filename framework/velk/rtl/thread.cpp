#include "velk/rtl/thread.h"

#include <algorithm>

namespace velk::rtl {

Status Thread::Start(std::string_view name, std::size_t stack_size, std::function<void()> body) {
  body_ = std::move(body);
  name_.fill('\0');
  std::copy_n(name.begin(), std::min(name.size(), kMaxNameSize), name_.begin());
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
  auto* thread = static_cast<Thread*>(self);
  // On itself, so the name is in place before the body runs, whoever looks.
  // It fails only for a name too long, which Start has cut.
  if (thread->name_[0] != '\0') pthread_setname_np(pthread_self(), thread->name_.data());
  thread->body_();
  return nullptr;
}

}  // namespace velk::rtl
