// The digits of the time texts (local_time.h), written two at a time from
// a table of pairs straight into the caller's buffer, with no string in
// between. Inline: a heartbeat writes three texts.
//
// Internal to the framework, not its API: installed only because local_time.h includes it.
#pragma once

#include "velk/rtl/config.h"

#include <cstddef>
#include <cstring>

namespace velk::rtl::digits {

// "00" to "99": two digits are one look-up.
inline constexpr char kPairs[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
    "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";

// Writes value, 0 to 99, as two digits; the end.
inline char* PutPair(char* out, unsigned value) noexcept {
  std::memcpy(out, kPairs + static_cast<std::size_t>(value) * 2, 2);
  return out + 2;
}

// " hh:nn:ss" of hour, minute and second (each 0 to 99); the end.
inline char* PutClock(char* out, unsigned hour, unsigned minute, unsigned second) noexcept {
  out[0] = ' ';
  PutPair(out + 1, hour);
  out[3] = ':';
  PutPair(out + 4, minute);
  out[6] = ':';
  PutPair(out + 7, second);
  return out + 9;
}

// " hh:nn:ss" of the second of a day; the end.
inline char* PutSecondOfDay(char* out, unsigned seconds) noexcept {
  const unsigned minutes = seconds / 60;
  return PutClock(out, minutes / 60, minutes % 60, seconds - minutes * 60);
}

// ".zzz" of a millisecond, 0 to 999; the end.
inline char* PutMilliseconds(char* out, unsigned millisecond) noexcept {
  out[0] = '.';
  out[1] = static_cast<char>('0' + millisecond / 100);
  PutPair(out + 2, millisecond % 100);
  return out + 4;
}

}  // namespace velk::rtl::digits
