// The one place that deals with the process as a whole: its executable,
// its standard descriptors and output, and detaching from the terminal.
// Standard error as the service manager's journal is journal_stream.h's.
// A failure comes back as a Status or a Result (status.h).
#pragma once

#include <string>
#include <string_view>

#include "velk/rtl/status.h"

namespace velk::rtl {

// The absolute path of the running executable as the kernel reports it, or
// the failure to read it (ENAMETOOLONG for a path beyond 4096 bytes).
Result<std::string> ExecutablePath();

// The path of the executable as it was installed or started, from path, the
// kernel's report of it (ExecutablePath): once the file is unlinked the
// kernel appends " (deleted)", and for a program started from a memory file
// (memfd_create) it reports "/memfd:<name> (deleted)"; neither mark is part
// of the name, and both are taken off ("/memfd:velkd (deleted)" gives
// "/velkd"). A path that names the running file itself is returned whole,
// even when its name ends in " (deleted)".
std::string StartedExecutablePath(std::string path);

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no file opened later takes one of them (help text written into the log
// file). Where /dev/null cannot be opened (a minimal root), "/" is opened
// there instead, for no input or output (O_PATH). Call before any file is
// opened. Standard output that was closed counts as unwritable for
// WriteStdout.
void OpenStandardDescriptors() noexcept;

// Has every thread allocate from the one heap that the main thread uses.
// Otherwise a thread's first allocation makes the C library reserve 64 MiB
// of address space for a heap of that thread's, aligned by one unmapping or
// two depending on where the reservation landed: a run would differ from the
// next in its system calls and reserve far more than it uses. The threads'
// allocations are few and none is on the heartbeat path, so they never
// contend. Call before the first thread starts.
void UseOneHeap() noexcept;

// Writes text to standard output unbuffered, all of it, in as many writes
// as it takes. Fails when it could not all be written: a pipe without a
// reader (EPIPE), a full disk (ENOSPC), or an output that was closed when
// the process started (EBADF, whatever stands on descriptor 1 now).
Status WriteStdout(std::string_view text) noexcept;

// Forks. The parent ends at once with exit status 0, without any clean-up.
// The child starts a new session, sets its umask to 0, changes to "/", puts
// its standard input, output and error on /dev/null (or what
// OpenStandardDescriptors puts there without one) and closes every other
// descriptor that it inherited (CloseInheritedDescriptors); it closes none
// that it opened itself. Needs neither /dev/null nor /proc. Returns Ok in
// the child, or the failure of the fork or of the new session.
Status Detach() noexcept;

// Writes message into the system log (syslog(3)), at level err of the
// daemon facility, under identification and the process id: the one channel
// left to a detached process whose own log cannot be opened. Nothing
// happens where no system logger listens.
void ReportToSystemLog(std::string_view identification, std::string_view message) noexcept;

}  // namespace velk::rtl
