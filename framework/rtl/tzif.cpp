/*
 * Turns the bytes of a time-zone file into UTC offsets by instant. ParseTzif checks that the block
 * described by the header counts fits in the data, then fills two parallel vectors with transition
 * times and offsets. ZoneRules::OffsetAt searches the times and falls back on the initial offset
 * chosen during parsing.
 */
#include "framework/rtl/tzif.h"

#include <algorithm>
#include <cstddef>

namespace velk::rtl {

namespace {

constexpr std::size_t kHeaderSize = 44;
constexpr std::size_t kTypeSize = 6;
constexpr std::size_t kLeapSize = 8;

// Needs four bytes at `at`, which callers check first. Without the unsigned char step, a byte such
// as 0x80 could be sign-extended over the higher ones.
std::uint32_t Be32(std::string_view bytes, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
  return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

std::int32_t BeSigned32(std::string_view bytes, std::size_t at) { return static_cast<std::int32_t>(Be32(bytes, at)); }

}  // namespace

ZoneRules::ZoneRules(std::vector<std::int32_t> transition_times, std::vector<std::int32_t> transition_offsets,
                     std::int32_t initial_offset)
    : times_(std::move(transition_times)), offsets_(std::move(transition_offsets)), initial_offset_(initial_offset) {}

std::int32_t ZoneRules::OffsetAt(std::int64_t utc_seconds) const noexcept {
  // Finds the first transition after the instant; the one before it is in force. With times 1000
  // and 2000, instant 1000 stops at index 1 and takes offsets_[0].
  const auto after = std::upper_bound(times_.begin(), times_.end(), utc_seconds,
                                      [](std::int64_t t, std::int32_t transition) { return t < transition; });
  if (after == times_.begin()) return initial_offset_;
  return offsets_[static_cast<std::size_t>(after - times_.begin() - 1)];
}

std::optional<ZoneRules> ParseTzif(std::string_view bytes) {
  if (bytes.size() < kHeaderSize || bytes.substr(0, 4) != "TZif") return std::nullopt;
  // Counts in header order: UT/local flags, standard/wall flags, leap
  // seconds, transitions, types, designation characters.
  const std::uint64_t isut_count = Be32(bytes, 20);
  const std::uint64_t isstd_count = Be32(bytes, 24);
  const std::uint64_t leap_count = Be32(bytes, 28);
  const std::uint64_t time_count = Be32(bytes, 32);
  const std::uint64_t type_count = Be32(bytes, 36);
  const std::uint64_t char_count = Be32(bytes, 40);
  if (type_count == 0) return std::nullopt;

  // Summed in 64 bits, 32-bit counts cannot wrap round to a small block. The size check above
  // keeps the subtraction from underflowing.
  const std::uint64_t block =
      time_count * 5 + type_count * kTypeSize + char_count + leap_count * kLeapSize + isstd_count + isut_count;
  if (block > bytes.size() - kHeaderSize) return std::nullopt;

  const std::size_t times_at = kHeaderSize;
  // With two transitions the times start at byte 44, the indices at 52 and the types at 54.
  const std::size_t indices_at = times_at + time_count * 4;
  const std::size_t types_at = indices_at + time_count;
  auto type_offset = [&](std::size_t type) { return BeSigned32(bytes, types_at + type * kTypeSize); };
  auto type_is_dst = [&](std::size_t type) { return bytes[types_at + type * kTypeSize + 4] != 0; };

  std::vector<std::int32_t> times(time_count);
  std::vector<std::int32_t> offsets(time_count);
  for (std::size_t i = 0; i < time_count; ++i) {
    times[i] = BeSigned32(bytes, times_at + i * 4);
    if (i > 0 && times[i] <= times[i - 1]) return std::nullopt;
    const auto type = static_cast<unsigned char>(bytes[indices_at + i]);
    // Must precede type_offset, which reads at the index unchecked.
    if (type >= type_count) return std::nullopt;
    offsets[i] = type_offset(type);
  }

  std::size_t initial = 0;
  for (std::size_t type = 0; type < type_count; ++type) {
    if (!type_is_dst(type)) {
      initial = type;
      break;
    }
  }
  return ZoneRules(std::move(times), std::move(offsets), type_offset(initial));
}

}  // namespace velk::rtl
