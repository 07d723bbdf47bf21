// Names for the cases of a parameterised GoogleTest test, readable in test
// lists and ctest: the letters and digits of a description, every run of
// anything else one underscore, none at either end.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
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

// A case's name from what GoogleTest prints of its parameter (a PrintTo of
// the suite's own, for a struct): its number, which keeps names unique where
// two cases print alike, then ParamName of the printed text, cut short.
struct PrintedParamName {
  static constexpr std::size_t kMaxText = 40;

  template <typename Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
    std::string text = ParamName(::testing::PrintToString(info.param));
    if (text.size() > kMaxText) text.resize(kMaxText);
    return std::to_string(info.index) + (text.empty() ? "" : "_" + text);
  }
};

}  // namespace velk::testing
