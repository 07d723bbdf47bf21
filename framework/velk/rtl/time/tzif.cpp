/*
 * Turns the bytes of a TZif file into ZoneRules. ReadHeader checks that the block a header claims
 * fits in the bytes, and ReadBlock relies on that to read it without bounds checks of its own, so
 * the order of the two matters. A zero version byte leads straight to a block with 4-byte times; a
 * later version leads past that block to a second header, a block with 8-byte times and the footer
 * behind it.
 */
#include "velk/rtl/time/tzif.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace velk::rtl {

namespace {

// The six 4-byte counts start at byte 20, so the header ends at 20 + 24 = 44.
constexpr std::size_t kHeaderSize = 44;
constexpr std::size_t kTypeSize = 6;

std::uint64_t BigEndian(std::string_view bytes, std::size_t at, std::size_t size) {
  std::uint64_t value = 0;
  // char may be signed; without the cast a byte of 0x80 or more would be sign-extended and
  // overwrite the higher bits.
  for (std::size_t i = 0; i < size; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::int32_t Signed32(std::string_view bytes, std::size_t at) {
  // Narrowed to 32 bits first, so that the top bit becomes the sign: 0xFFFFB9B0 gives -18000.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(BigEndian(bytes, at, 4)));
}

std::int64_t Signed64(std::string_view bytes, std::size_t at) {
  return static_cast<std::int64_t>(BigEndian(bytes, at, 8));
}

// A header and the size of the data block that follows it.
struct Header {
  char version;
  std::uint64_t time_count;
  std::uint64_t type_count;
  std::uint64_t designation_size;
  std::uint64_t leap_count;
  std::uint64_t block_size;
};

// The header at `at`, for a block whose times have time_size bytes; nullopt
// when it is not a TZif header or its block does not fit in bytes.
std::optional<Header> ReadHeader(std::string_view bytes, std::size_t at, std::size_t time_size) {
  // The subtraction is unsigned, so at must not exceed the size. ParseTzif passes 0 or the end of
  // a block already found to fit.
  if (bytes.size() - at < kHeaderSize || bytes.substr(at, 4) != "TZif") return std::nullopt;
  const char version = bytes[at + 4];
  if (version != '\0' && version < '2') return std::nullopt;
  // Counts in header order: UT/local flags, standard/wall flags, leap
  // seconds, transitions, types, designation characters.
  auto count = [&](std::size_t index) { return BigEndian(bytes, at + 20 + index * 4, 4); };
  // Summed in 64 bits: each count is below 2^32 and no factor exceeds 12, so the sum cannot
  // overflow.
  const Header header{
      version,
      count(3),
      count(4),
      count(5),
      count(2),
      count(3) * (time_size + 1) + count(4) * kTypeSize + count(5) + count(2) * (time_size + 4) + count(1) + count(0)};
  // A type is required because ReadBlock falls back on type 0. The size check also bounds the
  // vectors that ReadBlock allocates.
  if (header.type_count == 0 || header.block_size > bytes.size() - at - kHeaderSize) return std::nullopt;
  return header;
}

// The rules of the block after header, whose times have time_size bytes.
std::optional<ZoneRules> ReadBlock(std::string_view bytes, std::size_t at, const Header& header, std::size_t time_size,
                                   std::optional<PosixTzRule> later_rule) {
  const std::size_t indices_at = at + header.time_count * time_size;
  const std::size_t types_at = indices_at + header.time_count;
  auto type_offset = [&](std::size_t type) { return Signed32(bytes, types_at + type * kTypeSize); };
  auto type_is_dst = [&](std::size_t type) { return bytes[types_at + type * kTypeSize + 4] != 0; };

  std::vector<std::int64_t> times(header.time_count);
  std::vector<std::int32_t> offsets(header.time_count);
  for (std::size_t i = 0; i < header.time_count; ++i) {
    const std::size_t time_at = at + i * time_size;
    times[i] = time_size == 4 ? Signed32(bytes, time_at) : Signed64(bytes, time_at);
    // Equal times are refused as well as descending ones.
    if (i > 0 && times[i] <= times[i - 1]) return std::nullopt;
    const auto type = static_cast<unsigned char>(bytes[indices_at + i]);
    if (type >= header.type_count) return std::nullopt;
    offsets[i] = type_offset(type);
  }

  const std::size_t leaps_at = types_at + header.type_count * kTypeSize + header.designation_size;
  std::vector<LeapSecond> leap_seconds(header.leap_count);
  for (std::size_t i = 0; i < header.leap_count; ++i) {
    // A leap record is a time and a 4-byte correction: 8 bytes in the first block, 12 in the
    // second.
    const std::size_t leap_at = leaps_at + i * (time_size + 4);
    leap_seconds[i] = {time_size == 4 ? Signed32(bytes, leap_at) : Signed64(bytes, leap_at),
                       Signed32(bytes, leap_at + time_size)};
  }

  // Stays 0 when every type is daylight saving.
  std::size_t initial = 0;
  for (std::size_t type = 0; type < header.type_count; ++type) {
    if (!type_is_dst(type)) {
      initial = type;
      break;
    }
  }
  return ZoneRules(std::move(times), std::move(offsets), type_offset(initial), later_rule, std::move(leap_seconds));
}

// The rule of the footer "\n<TZ string>\n" at `at`; nullopt when it is
// missing, empty or malformed.
std::optional<PosixTzRule> ReadFooter(std::string_view bytes, std::size_t at) {
  // at equals the size when the file ends with its block.
  if (at >= bytes.size() || bytes[at] != '\n') return std::nullopt;
  const std::size_t end = bytes.find('\n', at + 1);
  if (end == std::string_view::npos) return std::nullopt;
  return PosixTzRule::Parse(bytes.substr(at + 1, end - at - 1));
}

}  // namespace

std::optional<ZoneRules> ParseTzif(std::string_view bytes) {
  const auto first = ReadHeader(bytes, 0, 4);
  if (!first) return std::nullopt;
  if (first->version == '\0') return ReadBlock(bytes, kHeaderSize, *first, 4, std::nullopt);

  // Cannot pass the end of bytes, since ReadHeader found the first block to fit.
  const std::size_t second_at = kHeaderSize + first->block_size;
  const auto second = ReadHeader(bytes, second_at, 8);
  if (!second || second->version != first->version) return std::nullopt;
  const std::size_t block_at = second_at + kHeaderSize;
  return ReadBlock(bytes, block_at, *second, 8, ReadFooter(bytes, block_at + second->block_size));
}

}  // namespace velk::rtl
