// Names for the cases of a parameterised GoogleTest test, readable in test
// lists and ctest: the letters and digits of a description, every run of
// anything else one underscore, none at either end.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace velk::testing {

inline std::string ParamName(std::string_view text) {
  std::string name;
  bool gap = false;
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
      gap = !name.empty();
      continue;
    }
    if (gap) name += '_';
    gap = false;
    name += c;
  }
  return name;
}

}  // namespace velk::testing
