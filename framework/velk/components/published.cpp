#include "velk/components/published.h"

#include "velk/rtl/letter_case.h"

namespace velk::components {

using rtl::SameText;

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

bool ClassInfo::InheritsFrom(const ClassInfo& base) const noexcept {
  for (const ClassInfo* info = this; info != nullptr; info = info->parent) {
    if (info == &base) return true;
  }
  return false;
}

}  // namespace velk::components
