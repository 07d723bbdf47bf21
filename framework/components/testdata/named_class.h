// A class that adds nothing to Base but its name kName, and so has a stored
// description and a factory of its own: for tests that need several classes
// of one kind.
#pragma once

#include "framework/components/published.h"

namespace velk::components {

template <class Base, const char* kName>
class TNamedClass : public Base {
 public:
  static const ClassInfo& StaticClass() {
    static const ClassInfo kClass{kName, &Base::StaticClass(), {}, {}, &CreateNew<TNamedClass>};
    return kClass;
  }
  const ClassInfo& Class() const noexcept override { return StaticClass(); }
};

}  // namespace velk::components
