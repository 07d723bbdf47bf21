// A component class that adds nothing to Base but its name kName, and so has
// a stored description and a factory of its own: the one way a test makes
// several classes of one kind.
#pragma once

#include "velk/components/published.h"

namespace velk::testing {

template <class Base, const char* kName>
class TNamedClass : public Base {
 public:
  static const components::ClassInfo& StaticClass() {
    static const components::ClassInfo kClass{kName, &Base::StaticClass(), {}, {}, &components::CreateNew<TNamedClass>};
    return kClass;
  }
  const components::ClassInfo& Class() const noexcept override { return StaticClass(); }
};

}  // namespace velk::testing
