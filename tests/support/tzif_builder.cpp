/*
 * Writes TZif files byte by byte, and finds its way around existing ones by the six counts in each
 * header. BuildTzif puts a block with 32-bit times first, or the slim one in its place, and from
 * version 2 on adds a block with 64-bit times and the footer. LayoutOf adds up block sizes to find
 * the second header, and SlimForm and the readers of times start from its answer.
 */
#include "tests/support/tzif_builder.h"

#include <limits>

namespace velk::testing {

namespace {

// Magic 4 bytes, version 1, reserved 15, then six counts of 4 bytes each, which therefore begin at
// offset 20.
constexpr std::size_t kHeader = 44;

// The most significant byte goes first: 300 in 4 bytes has shifts 24, 16, 8 and 0 and gives 00 00
// 01 2C.
void PutBigEndian(std::string& out, std::uint64_t value, int bytes) {
  for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift & 0xFF);
}

std::uint64_t GetBigEndian(std::string_view in, std::size_t at, int bytes) {
  std::uint64_t value = 0;
  // Without the cast, a byte above 7F would be sign-extended where char is signed, and would set
  // every higher bit.
  for (int i = 0; i < bytes; ++i) value = value << 8 | static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)]);
  return value;
}

bool Fits32(std::int64_t time) {
  return time >= std::numeric_limits<std::int32_t>::min() && time <= std::numeric_limits<std::int32_t>::max();
}

// One header and its block, with times of time_bytes bytes.
void PutBlock(std::string& out, char version, const TzifContent& content, int time_bytes) {
  // The explicit length keeps the NULs inside the literal. "STD" starts at index 0 and "DST" at 4,
  // the indexes that the type records below store.
  const std::string designations("STD\0DST\0", 8);
  // Filtered before the header is written, because its counts must match the records that follow.
  std::vector<TzifTransition> transitions;
  for (const TzifTransition& transition : content.transitions) {
    if (time_bytes == 8 || Fits32(transition.time)) transitions.push_back(transition);
  }
  std::vector<TzifLeap> leaps;
  for (const TzifLeap& leap : content.leaps) {
    if (time_bytes == 8 || Fits32(leap.time)) leaps.push_back(leap);
  }
  out += "TZif";
  out += version;
  out.append(15, '\0');
  const std::size_t types = content.types.size();
  // The body does not follow the order of these counts: it holds transition times, transition
  // types, type records, designations, leap seconds, then the two sets of flags.
  for (std::size_t count : {types, types, leaps.size(), transitions.size(), types, designations.size()}) {
    PutBigEndian(out, count, 4);
  }
  for (const TzifTransition& transition : transitions) {
    PutBigEndian(out, static_cast<std::uint64_t>(transition.time), time_bytes);
  }
  for (const TzifTransition& transition : transitions) out += static_cast<char>(transition.type);
  for (const TzifType& type : content.types) {
    PutBigEndian(out, static_cast<std::uint32_t>(type.offset), 4);
    out += static_cast<char>(type.dst ? 1 : 0);
    out += static_cast<char>(type.dst ? 4 : 0);
  }
  out += designations;
  for (const TzifLeap& leap : leaps) {
    PutBigEndian(out, static_cast<std::uint64_t>(leap.time), time_bytes);
    PutBigEndian(out, static_cast<std::uint32_t>(leap.correction), 4);
  }
  out.append(types, '\0');  // standard/wall flags
  out.append(types, '\0');  // UT/local flags
}

// What `zic -b slim` writes as the first block: no transitions, one UTC type
// and one empty designation.
std::string SlimFirstBlock(char version) {
  std::string out = "TZif";
  out += version;
  out.append(15, '\0');
  for (std::uint32_t count : {0U, 0U, 0U, 0U, 1U, 1U}) PutBigEndian(out, count, 4);
  // Six zero bytes are the one type record (offset 0, no DST, designation 0), and the seventh is
  // the NUL that ends the empty designation.
  out.append(7, '\0');
  return out;
}

std::uint64_t Count(std::string_view file, std::size_t header_at, int index) {
  return GetBigEndian(file, header_at + 20 + static_cast<std::size_t>(index) * 4, 4);
}

// For 3 transitions, 2 types, 8 designation characters, no leap seconds and 4-byte times: 3 * 5 +
// 2 * 6 + 8 + 0 + 2 + 2 = 39 bytes.
std::uint64_t BlockSize(std::string_view file, std::size_t header_at, std::uint64_t time_bytes) {
  return Count(file, header_at, 3) * (time_bytes + 1) + Count(file, header_at, 4) * 6 + Count(file, header_at, 5) +
         Count(file, header_at, 2) * (time_bytes + 4) + Count(file, header_at, 1) + Count(file, header_at, 0);
}

}  // namespace

std::string BuildTzif(const TzifContent& content) {
  std::string out;
  if (content.slim && content.version != '\0') {
    out = SlimFirstBlock(content.version);
  } else {
    PutBlock(out, content.version, content, 4);
  }
  if (content.version == '\0') return out;
  PutBlock(out, content.version, content, 8);
  out += '\n' + content.footer + '\n';
  return out;
}

TzifLayout LayoutOf(std::string_view file) {
  if (file.size() < kHeader || file[4] == '\0') return {};
  const std::uint64_t second = kHeader + BlockSize(file, 0, 4);
  // The second header must lie wholly inside the file before its counts are read for the next sum.
  if (second + kHeader > file.size()) return {};
  const std::uint64_t footer = second + kHeader + BlockSize(file, second, 8);
  if (footer > file.size()) return {};
  return {second, footer};
}

std::string SlimForm(std::string_view file) {
  const TzifLayout layout = LayoutOf(file);
  // A second header that was found lies at 44 or beyond, so 0 can stand for none.
  if (layout.second_header == 0) return std::string(file);
  return SlimFirstBlock(file[4]) + std::string(file.substr(layout.second_header));
}

namespace {

// The times of the records that header count count_index counts, in the
// block that a reader uses: the transitions, or (after_types) the
// leap-second records, which follow the types and their designations.
std::vector<std::int64_t> BlockTimes(std::string_view file, int count_index, bool after_types) {
  if (file.size() < kHeader) return {};
  const TzifLayout layout = LayoutOf(file);
  const bool wide = layout.second_header != 0;
  const std::size_t header = wide ? layout.second_header : 0;
  const int time_bytes = wide ? 8 : 4;
  std::uint64_t at = header + kHeader;
  std::uint64_t stride = static_cast<std::uint64_t>(time_bytes);
  if (after_types) {
    // The stride is still the bare time size here, so the added 1 is each transition's type byte.
    // Only then does it grow by 4, for the correction stored after each leap second's time.
    at += Count(file, header, 3) * (stride + 1) + Count(file, header, 4) * 6 + Count(file, header, 5);
    stride += 4;
  }
  std::vector<std::int64_t> times;
  for (std::uint64_t i = 0; i < Count(file, header, count_index); ++i) {
    const std::uint64_t raw = GetBigEndian(file, at + i * stride, time_bytes);
    // A 32-bit time is made signed before it is widened: FFFFFFFF becomes -1, not 4294967295.
    times.push_back(wide ? static_cast<std::int64_t>(raw) : static_cast<std::int32_t>(static_cast<std::uint32_t>(raw)));
  }
  return times;
}

}  // namespace

std::vector<std::int64_t> TransitionTimes(std::string_view file) { return BlockTimes(file, 3, false); }

std::vector<std::int64_t> LeapTimes(std::string_view file) { return BlockTimes(file, 2, true); }

// Overwrites four bytes with four, so the file keeps its length and no record is added or removed
// to match the new count.
void SetCount(std::string& file, std::size_t header_at, int index, std::uint32_t value) {
  std::string be;
  PutBigEndian(be, value, 4);
  file.replace(header_at + 20 + static_cast<std::size_t>(index) * 4, 4, be);
}

}  // namespace velk::testing
