// The stored-description reader on arbitrary text, applied to a component
// with a property of every kind. Faults must end in EDescriptionError.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tests/support/widget.h"
#include "velk/components/description.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velk::components::TWidget widget;
  try {
    velk::components::ApplyDescription(widget, std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const velk::components::EDescriptionError&) {
  }
  return 0;
}
