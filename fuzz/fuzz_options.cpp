// Command matching over arbitrary argument vectors: the input is split into
// parameters at each NUL byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "velk/daemons/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parameters;
  std::size_t start = 0;
  while (start <= input.size()) {
    const std::size_t end = std::min(input.find('\0', start), input.size());
    parameters.push_back(input.substr(start, end - start));
    start = end + 1;
  }
  // Every parameter counts wherever it stands: the order cannot matter.
  const auto choice = velk::daemons::MatchCommand(parameters);
  std::reverse(parameters.begin(), parameters.end());
  if (!(velk::daemons::MatchCommand(parameters) == choice)) __builtin_trap();
  return 0;
}
