// The one place where an errno value becomes text. Every message that the
// framework or the program writes about a failed system call takes its
// cause from here; no other file formats an errno.
//
// Two kinds of text: a failed open, which the I/O error of a text file
// names in the short words of the program's own (OpenErrorMessage), and
// everything else, which names the cause in the system's words
// (SysErrorMessage). Both give the same text for the same value on every
// thread and whatever locale the environment names: nothing in the process
// calls setlocale, so the C library's texts stay its untranslated ones.
#pragma once

#include <string>

namespace velk::rtl {

// The message for a failed open with errno value error: "Access denied"
// (EACCES, EROFS, EISDIR), "File not found" (ENOENT), "Too many open files"
// (EMFILE, ENFILE), otherwise "Unknown Run-Time error : NNN", the number in
// at least three digits (EPERM as 001, ELOOP as 040).
std::string OpenErrorMessage(int error);

// The system's text for errno value error, such as "Resource temporarily
// unavailable" for EAGAIN, and "Unknown error NNN" for a value that it has
// no text for. For any failure but a file's open, which has its own words
// above.
std::string SysErrorMessage(int error);

}  // namespace velk::rtl
