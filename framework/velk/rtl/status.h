// How the runtime reports a failure of the system: one way, everywhere.
//
// Every rtl function whose system call can fail gives back a Status (or a
// Result<T>: a value, or the Status of why there is none). A Status is the
// errno value that the failing call left, or success. There are no error
// out-parameters, no -1 with errno left to read, and no exception for a
// failed call at this layer: what a failure means (an EInOutError, an entry
// in the event log, a retry) is decided by the caller, and its text comes
// from system_error.h. A question about the system (does this file exist,
// is this descriptor open) is answered with a bool; that is not a failure.
//
// Both types are an int beside their value: nothing is allocated, they are
// returned in registers, and on success the caller tests one int, as it
// would test a bool. Any thread.
#pragma once

// Internal to the framework, not its API: installed only because file.h includes it.

#include "velk/rtl/config.h"

#include <cerrno>
#include <utility>

namespace velk::rtl {

class [[nodiscard]] Status {
 public:
  // Success.
  constexpr Status() noexcept = default;

  // The failure with errno value error, which is not 0.
  static constexpr Status Failure(int error) noexcept { return Status(error); }

  // The failure that the call just made left in errno; never success, even
  // should errno hold 0 (EIO then).
  static Status FromErrno() noexcept { return Status(errno != 0 ? errno : EIO); }

  constexpr bool Ok() const noexcept { return error_ == 0; }
  // The errno value of the failure; 0 on success.
  constexpr int Errno() const noexcept { return error_; }

 private:
  constexpr explicit Status(int error) noexcept : error_(error) {}

  int error_ = 0;
};

// A T, or the failure that kept the call from making one. T is
// default-constructible; a failed Result holds T{} (a closed File, an empty
// string), so taking the value of a failure is defined and harmless.
template <class T>
class [[nodiscard]] Result {
 public:
  // Implicit, so that a function returns its value, or its failure, as it is.
  Result(T value) noexcept(noexcept(T(std::move(value)))) : value_(std::move(value)) {}
  // failure is not Ok().
  Result(Status failure) noexcept : status_(failure) {}

  bool Ok() const noexcept { return status_.Ok(); }
  // The errno value of the failure; 0 on success.
  int Errno() const noexcept { return status_.Errno(); }
  Status AsStatus() const noexcept { return status_; }

  T& Value() & noexcept { return value_; }
  const T& Value() const& noexcept { return value_; }
  T&& Value() && noexcept { return std::move(value_); }
  T* operator->() noexcept { return &value_; }
  const T* operator->() const noexcept { return &value_; }

 private:
  T value_{};
  Status status_;
};

}  // namespace velk::rtl
