/*
 * Builds a case's name in one pass over the text: a character other than an ASCII letter or digit
 * is dropped and starts a new word.
 */
#include "tests/support/test_name.h"

namespace velk::testing {

namespace {

bool IsLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

char Capital(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// Index 3 with "utc+01:00 zone" gives "3_Utc0100Zone".
std::string ReadableTestName(std::size_t index, std::string_view text) {
  std::string name = std::to_string(index) + "_";
  bool word_start = true;
  for (const char c : text) {
    if (IsLetterOrDigit(c)) {
      name += word_start ? Capital(c) : c;
      word_start = false;
    } else {
      word_start = true;
    }
  }
  return name;
}

}  // namespace velk::testing
