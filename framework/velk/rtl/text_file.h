// A checked, buffered text output channel with LF line ends.
//
// WriteLine is one critical section: the text, its LF and the flush of one
// line complete before another line may start, from any thread, so lines
// never interleave or lose bytes. A line is in the file when WriteLine
// returns; nothing is ever left pending in the buffer.
#pragma once

#include "velk/rtl/config.h"

#include <array>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "velk/rtl/file.h"

namespace velk::rtl {

class TextFile {
 public:
  static constexpr std::size_t kBufferSize = 256;

  // Binds the channel to a file name; relative names are resolved when
  // Rewrite runs.
  void Assign(std::string name);

  // Opens the bound file write-only, created with kLogFileMode less the
  // umask or cut to length 0 (symbolic links followed only when they belong
  // to the effective user or to root: OpenFollowingOwnLinks), in append mode
  // so that every flush lands whole at the end, even with other writers, and
  // without ever waiting: a FIFO without a reader fails, and so does a later write that
  // would block. Throws EInOutError naming the cause.
  void Rewrite();

  // Writes text and LF and flushes them. Throws EInOutError("Disk Full") when
  // a write fails or is short; the buffer is emptied in any case and the
  // channel stays usable.
  void WriteLine(std::string_view text);

 private:
  void Put(std::string_view bytes);  // mutex_ held
  void Flush();                      // mutex_ held

  std::string name_;
  File file_;
  std::mutex mutex_;
  std::array<char, kBufferSize> buffer_{};
  std::size_t fill_ = 0;
};

}  // namespace velk::rtl
