// The zone file reader on arbitrary bytes, and the footer's TZ rule on the
// same bytes read as a TZ string, with offset lookups at instants across the
// 32-bit range, past 2038 and far beyond.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "velk/rtl/time/local_time.h"
#include "velk/rtl/time/posix_tz_rule.h"
#include "velk/rtl/time/tzif.h"

namespace {

constexpr std::int64_t kInstants[] = {INT64_C(-4'000'000'000), INT64_C(-2'147'483'648), INT64_C(0),
                                      INT64_C(1'405'155'903),  INT64_C(2'147'483'647),  INT64_C(2'240'654'400),
                                      INT64_C(9'000'000'000),  INT64_C(13'569'465'599)};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const auto rules = velk::rtl::ParseTzif(bytes)) {
    for (std::int64_t instant : kInstants) (void)velk::rtl::LocalFromUtc(*rules, instant * 1000);
    (void)rules->OffsetAt(INT64_MIN);
    (void)rules->OffsetAt(INT64_MAX);
  }
  if (const auto rule = velk::rtl::PosixTzRule::Parse(bytes)) {
    for (std::int64_t instant : kInstants) (void)rule->OffsetAt(instant);
    (void)rule->OffsetAt(INT64_MIN);
    (void)rule->OffsetAt(INT64_MAX);
  }
  return 0;
}
