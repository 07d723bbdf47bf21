// The zone file reader on arbitrary bytes, with offset lookups at instants
// across the whole 32-bit range and beyond.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/rtl/local_time.h"
#include "framework/rtl/tzif.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto rules = velk::rtl::ParseTzif(std::string_view(reinterpret_cast<const char*>(data), size));
  if (rules) {
    for (std::int64_t instant : {INT64_C(-4'000'000'000), INT64_C(-2'147'483'648), INT64_C(0), INT64_C(1'405'155'903),
                                 INT64_C(2'147'483'647), INT64_C(9'000'000'000)}) {
      (void)velk::rtl::LocalFromUtc(*rules, instant * 1000);
    }
  }
  return 0;
}
