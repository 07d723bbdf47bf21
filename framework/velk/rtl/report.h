// The texts by which exceptions are reported to the user.
#pragma once

#include <string>

#include "velk/rtl/exception.h"

namespace velk::rtl {

// "Exception at <address>: <class>:\n<message>" with a "." appended when the
// message does not already end with one, cut to 255 characters. This is how
// a command that fails is reported; the caller adds the line end.
std::string CommandReport(const Exception& error);

// The report of an exception that nothing caught: "An unhandled exception
// occurred at $<address>:", "<class>: <message>", one line per stack frame
// and an empty line, each ended by LF.
std::string UnhandledReport(const Exception& error);

// The address as 16 upper-case hexadecimal digits.
std::string HexAddress(const void* address);

}  // namespace velk::rtl
