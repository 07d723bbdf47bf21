// A checked text output channel with LF line ends.
//
// Each line goes to the file with its LF in one write call, on a file
// opened in append mode, which the kernel puts whole at the end of the
// file: lines from any thread, or from another process appending to the
// same file, never interleave or lose bytes, and no lock is taken. On a
// pipe or a FIFO a line lands whole up to PIPE_BUF (4096 bytes) with its
// LF. A line is in the file when WriteLine returns; nothing is kept back.
#pragma once

#include "velk/rtl/config.h"

#include <string>
#include <string_view>

#include "velk/rtl/file.h"

namespace velk::rtl {

class TextFile {
 public:
  // Binds the channel to a file name; relative names are resolved when
  // Rewrite runs.
  void Assign(std::string name);

  // Opens the bound file write-only, created with kLogFileMode less the
  // umask or cut to length 0 (symbolic links followed only when they belong
  // to the effective user or to root: OpenFollowingOwnLinks), in append mode
  // so that every line lands whole at the end, even with other writers, and
  // without ever waiting: a FIFO without a reader fails, and so does a later write that
  // would block. Throws EInOutError naming the cause. Called before any
  // other thread writes a line of the channel, as a line written meanwhile
  // could go to the file it replaces.
  void Rewrite();

  // Writes text and LF, from any thread. Throws EInOutError("Disk Full")
  // when the write fails or is short; the channel stays usable.
  void WriteLine(std::string_view text);

 private:
  std::string name_;
  File file_;
};

}  // namespace velk::rtl
