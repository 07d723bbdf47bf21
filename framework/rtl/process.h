// The one place that deals with the process as a whole: its executable,
// its standard output, and detaching from the terminal.
#pragma once

#include <string>
#include <string_view>

namespace velk::rtl {

// The absolute path of the running executable as the kernel reports it;
// empty when it cannot be read.
std::string ExecutablePath();

// Writes text to standard output unbuffered; failures are ignored (after
// detaching nobody reads it).
void WriteStdout(std::string_view text) noexcept;

// Forks. The parent ends at once with exit status 0, without any clean-up.
// The child starts a new session, sets its umask to 0, changes to "/" and
// puts its standard input, output and error on /dev/null. Returns true in
// the child; false when the fork or the new session failed.
bool Detach() noexcept;

}  // namespace velk::rtl
