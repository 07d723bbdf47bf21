// TZif files for tests: built from a few transitions and types, or derived
// from a real file. Written apart from the reader under test, so that the
// two do not share a mistake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velk::testing {

struct TzifType {
  std::int32_t offset;  // seconds east of UTC
  bool dst = false;
};

struct TzifTransition {
  std::int64_t time;
  std::uint8_t type;
};

struct TzifLeap {
  std::int64_t time;
  std::int32_t correction;
};

struct TzifContent {
  char version = '2';  // '\0' for version 1, else '2', '3', '4'
  std::vector<TzifTransition> transitions = {};
  std::vector<TzifType> types = {};
  std::vector<TzifLeap> leaps = {};
  std::string footer = {};  // the TZ string, without its newlines; version 2 and later
  bool slim = false;        // the first block emptied as `zic -b slim` writes it
};

// A whole file. In a version 1 file, and in the first block of a later one
// unless slim, the transitions outside the 32-bit range are left out.
std::string BuildTzif(const TzifContent& content);

// Where the parts of a file lie: the header of block 0 at 0, that of block 1
// (version 2 and later) at second_header, the footer's first newline at
// footer. Both are 0 for a version 1 file, or when the file is too short.
struct TzifLayout {
  std::size_t second_header = 0;
  std::size_t footer = 0;
};
TzifLayout LayoutOf(std::string_view file);

// The file with its first block emptied the way `zic -b slim` empties it;
// the file itself when it is version 1 or malformed.
std::string SlimForm(std::string_view file);

// The transition times of the block that a reader uses: the 64-bit block of
// a version 2 or later file, the only block of a version 1 file.
std::vector<std::int64_t> TransitionTimes(std::string_view file);

// The times of the leap-second records of the same block.
std::vector<std::int64_t> LeapTimes(std::string_view file);

// Header count number index (0 UT/local flags, 1 standard/wall flags, 2 leap
// seconds, 3 transitions, 4 types, 5 designation characters) of the header
// at header_at, set to value.
void SetCount(std::string& file, std::size_t header_at, int index, std::uint32_t value);

}  // namespace velk::testing
