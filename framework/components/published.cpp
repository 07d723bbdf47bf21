#include "framework/components/published.h"

#include <algorithm>
#include <cctype>

namespace velk::components {

namespace {

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

}  // namespace

bool SameText(std::string_view a, std::string_view b) noexcept {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) { return Upper(x) == Upper(y); });
}

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(), Upper);
  return upper;
}

// A class's own entries are searched before its parent's, so a redeclared name hides the inherited
// one.
const PropertyInfo* ClassInfo::FindProperty(std::string_view property) const noexcept {
  for (const ClassInfo* info = this; info != nullptr; info = info->parent) {
    for (const PropertyInfo& candidate : info->properties) {
      if (SameText(candidate.name, property)) return &candidate;
    }
  }
  return nullptr;
}

const MethodInfo* ClassInfo::FindMethod(std::string_view method) const noexcept {
  for (const ClassInfo* info = this; info != nullptr; info = info->parent) {
    for (const MethodInfo& candidate : info->methods) {
      if (SameText(candidate.name, method)) return &candidate;
    }
  }
  return nullptr;
}

// Compares addresses, not names, and a class counts as inheriting from itself.
bool ClassInfo::InheritsFrom(const ClassInfo& base) const noexcept {
  for (const ClassInfo* info = this; info != nullptr; info = info->parent) {
    if (info == &base) return true;
  }
  return false;
}

}  // namespace velk::components
