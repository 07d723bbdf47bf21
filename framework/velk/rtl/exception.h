// Exceptions of the framework and the program.
//
// Every failure is an exception derived from velk::rtl::Exception. Besides
// its message it carries the name of its class, printed in reports, and the
// code address at which it was raised, with the call stack above it. Raise
// records both, so exceptions are thrown with Raise<E>(...), never with a
// bare `throw`.
#pragma once

#include "velk/rtl/config.h"

#include <array>
#include <cstddef>
#include <exception>
#include <span>
#include <string>
#include <string_view>

namespace velk::rtl {

class Exception : public std::exception {
 public:
  Exception(std::string_view class_name, std::string message) : class_name_(class_name), message_(std::move(message)) {}

  std::string_view ClassName() const noexcept { return class_name_; }
  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

  // The code address at which Raise was called; null when not raised by it.
  const void* Address() const noexcept { return address_; }
  // The return addresses above the raise site, innermost first.
  std::span<void* const> Frames() const noexcept { return {frames_.data(), frame_count_}; }

  // Called by Raise only.
  void RecordOrigin(const void* address) noexcept;

 private:
  static constexpr std::size_t kMaxFrames = 32;

  std::string_view class_name_;
  std::string message_;
  const void* address_ = nullptr;
  std::array<void*, kMaxFrames> frames_{};
  std::size_t frame_count_ = 0;
};

// An input or output operation on a file failed; the message names the cause.
class EInOutError : public Exception {
 public:
  explicit EInOutError(std::string message) : Exception("EInOutError", std::move(message)) {}
};

// Throws E(args...), recording the caller's address as the failing address.
template <class E, class... Args>
[[noreturn, gnu::noinline]] void Raise(Args&&... args) {
  E error(std::forward<Args>(args)...);
  error.RecordOrigin(__builtin_extract_return_addr(__builtin_return_address(0)));
  throw error;
}

}  // namespace velk::rtl
