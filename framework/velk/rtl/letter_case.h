// Letter case of names: the comparison by which class, property, method,
// definition and command names match, and the upper-case form under which
// stored descriptions are filed.
//
// Only the ASCII letters a-z and A-Z have a case here; every other byte,
// UTF-8 included, stands for itself. The result is the same in every locale.
#pragma once

#include <string>
#include <string_view>

namespace velk::rtl {

// a and b have the same length and the same bytes, ignoring ASCII letter case.
bool SameText(std::string_view a, std::string_view b) noexcept;

// text with a-z turned into A-Z.
std::string UpperCase(std::string_view text);

}  // namespace velk::rtl
