// The name of a class as its C++ declaration spells it, without its
// namespaces or enclosing classes: kClassName<presence::TTicker> is
// "TTicker". A ClassInfo made by DescribeClass (published.h) carries it, so
// a class is named once, in its declaration, and the stored description
// that the framework looks up by that name can be checked against the type
// at build time (velk_embed_description).
//
// The name is read at compile time from the compiler's own text for a
// function template's signature (__PRETTY_FUNCTION__, whose form g++ and
// clang++ share: "... [with T = ns::TName; ...]" or "... [T = ns::TName]").
// Only a plain class name is a described class's name: a class template's
// specialisation or a name the compiler's text does not show so is refused
// at compile time.
#pragma once

#include "velk/rtl/config.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace velk::components {

namespace detail {

template <class T>
constexpr std::string_view SignatureNaming() noexcept {
  return __PRETTY_FUNCTION__;
}

// The text after "T = " up to the first ';' or ']', less everything up to
// its last "::"; empty when the signature has no such text.
constexpr std::string_view UnqualifiedName(std::string_view signature) noexcept {
  constexpr std::string_view kMarker = "T = ";
  const std::size_t marker = signature.find(kMarker);
  if (marker == std::string_view::npos) return {};
  std::string_view name = signature.substr(marker + kMarker.size());
  name = name.substr(0, name.find_first_of(";]"));
  const std::size_t scope = name.rfind("::");
  if (scope != std::string_view::npos) name.remove_prefix(scope + 2);
  return name;
}

constexpr bool IsIdentifier(std::string_view name) noexcept {
  if (name.empty() || (name.front() >= '0' && name.front() <= '9')) return false;
  for (const char c : name) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    if (!letter && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

// The name's characters in an array of their own, so that the program
// image holds the short name and not the whole signature.
template <class T>
struct ClassNameStorage {
  static constexpr std::string_view kParsed = UnqualifiedName(SignatureNaming<T>());
  static_assert(IsIdentifier(kParsed),
                "kClassName<T>: T must be a class named by a plain identifier (not a template's specialisation)");
  static constexpr std::array<char, kParsed.size()> kChars = [] {
    std::array<char, kParsed.size()> chars{};
    for (std::size_t i = 0; i < kParsed.size(); ++i) chars[i] = kParsed[i];
    return chars;
  }();
};

}  // namespace detail

template <class T>
inline constexpr std::string_view kClassName{detail::ClassNameStorage<T>::kChars.data(),
                                             detail::ClassNameStorage<T>::kChars.size()};

}  // namespace velk::components
