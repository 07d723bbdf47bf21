/*
 * Folds case one byte at a time through Upper, so that comparison and conversion agree on which
 * bytes have a case.
 */
#include "velk/rtl/letter_case.h"

#include <algorithm>

namespace velk::rtl {

namespace {

constexpr char Upper(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool SameText(std::string_view a, std::string_view b) noexcept {
  // With both ends given, std::equal also rejects different lengths.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) { return Upper(x) == Upper(y); });
}

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(), Upper);
  return upper;
}

}  // namespace velk::rtl
