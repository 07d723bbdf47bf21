/*
 * Builds the report texts by appending what an Exception carries, with addresses in both reports
 * written by HexAddress at one fixed width.
 */
#include "velk/rtl/report.h"

#include <cstdint>

namespace velk::rtl {

namespace {
constexpr std::size_t kCommandReportLimit = 255;
}  // namespace

std::string HexAddress(const void* address) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  auto value = reinterpret_cast<std::uintptr_t>(address);
  std::string text(16, '0');
  // Goes from the last digit to the first, four bits a round, so 0x4011A3 ends up behind ten
  // zeros.
  for (auto it = text.rbegin(); it != text.rend(); ++it) {
    *it = kDigits[value & 0xF];
    value >>= 4;
  }
  return text;
}

std::string CommandReport(const Exception& error) {
  std::string text = "Exception at " + HexAddress(error.Address()) + ": ";
  text += error.ClassName();
  text += ":\n";
  text += error.Message();
  if (!error.Message().ends_with('.')) text += '.';
  // Cut after the full stop is added, so a long message loses it and the limit holds.
  if (text.size() > kCommandReportLimit) text.resize(kCommandReportLimit);
  return text;
}

std::string UnhandledReport(const Exception& error) {
  std::string text = "An unhandled exception occurred at $" + HexAddress(error.Address()) + ":\n";
  text += error.ClassName();
  text += ": ";
  text += error.Message();
  text += '\n';
  for (void* frame : error.Frames()) text += "  $" + HexAddress(frame) + '\n';
  text += '\n';
  return text;
}

}  // namespace velk::rtl
