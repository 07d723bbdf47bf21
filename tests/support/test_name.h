// Names for the cases of a parameterised test that can be typed: GoogleTest
// otherwise prints a parameter without a printer as its raw bytes, heap
// pointers and padding included, which differ from build to build.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velk::testing {

// "<index>_<Words>": the case's number, then the letters and digits of
// `text`, each run of them begun with a capital. The number keeps names
// unique when two cases share a text.
std::string ReadableTestName(std::size_t index, std::string_view text);

}  // namespace velk::testing
