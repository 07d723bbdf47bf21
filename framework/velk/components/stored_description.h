// An entry of the program image's table of stored descriptions.
//
// Entries are placed in the linker section "velk_descriptions" by the build
// (framework/cmake/embed_description.cmake), one per described class, named by the
// class name in upper case, and retained: a linker that collects unused
// sections (--gc-sections) keeps them although nothing names them. The
// linker gathers them into one array; nothing registers them at run time.
#pragma once

#include "velk/rtl/config.h"

#include <string_view>

namespace velk::components {

struct StoredDescription {
  std::string_view name;  // class name in upper case
  std::string_view text;
};

}  // namespace velk::components
