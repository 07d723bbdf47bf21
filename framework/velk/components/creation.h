// Creating components from their class's table: the one place where what a
// class's factory makes becomes a component of a given C++ type.
//
// A class is registered with a ClassInfo whose create_new is trusted by
// nobody: CreateComponent checks that the factory made an instance of
// exactly that class and that the instance is a T, before anything is
// applied to it, so the caller never casts.
#pragma once

#include "velk/rtl/config.h"

#include <memory>
#include <string>

#include "velk/components/component.h"
#include "velk/components/published.h"
#include "velk/rtl/exception.h"

namespace velk::components {

// A class's factory made something other than what was asked for.
class EComponentError : public rtl::Exception {
 public:
  explicit EComponentError(std::string message) : Exception("EComponentError", std::move(message)) {}
};

enum class Initialization {
  kStoredDescription,  // the class's stored description is applied
  kDefaults,           // the instance keeps its default values
};

namespace detail {

// Throws EComponentError("Class <info> cannot be created as a <as>: ...").
[[noreturn]] void RaiseNotCreated(const ClassInfo& info, const ClassInfo& as, const TComponent* made);

// Applies the stored description when asked to, then fires OnCreate.
void Construct(TComponent& component, Initialization initialization);

}  // namespace detail

// Creates an instance of info's class as a T, initialised as asked, and lets
// it finish construction (OnCreate). Throws EComponentError when info has no
// factory or its factory makes nothing, an instance of another class, or an
// object that is not a T; EDescriptionError when the stored description is
// missing or faulty. A component whose construction fails is deleted
// without OnDestroy.
template <class T>
Owned<T> CreateComponent(const ClassInfo& info, Initialization initialization = Initialization::kStoredDescription) {
  std::unique_ptr<TComponent> made = info.create_new != nullptr ? info.create_new() : nullptr;
  if (dynamic_cast<T*>(made.get()) == nullptr || &made->Class() != &info) {
    detail::RaiseNotCreated(info, T::StaticClass(), made.get());
  }
  detail::Construct(*made, initialization);
  return Owned<T>(static_cast<T*>(made.release()));
}

}  // namespace velk::components
