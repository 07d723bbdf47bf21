#include "velk/rtl/text_file.h"

#include <fcntl.h>

#include "velk/rtl/exception.h"
#include "velk/rtl/system_error.h"

namespace velk::rtl {

namespace {

// Apart from WriteLine, which each line calls, so that WriteLine stays small.
[[noreturn]] void RaiseDiskFull() { Raise<EInOutError>(std::string(kWriteErrorMessage)); }

}  // namespace

void TextFile::Assign(std::string name) { name_ = std::move(name); }

void TextFile::Rewrite() {
  // Never waits, neither here (a FIFO without a reader fails with ENXIO)
  // nor in a later write (one that would block fails), so that nothing
  // holds the process beyond the reach of a shutdown request.
  Result<File> opened =
      OpenFollowingOwnLinks(name_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_NONBLOCK, kLogFileMode);
  if (!opened.Ok()) Raise<EInOutError>(OpenErrorMessage(opened.Errno()));
  file_ = std::move(opened).Value();
}

void TextFile::WriteLine(std::string_view text) {
  if (!WriteOnce(file_.Descriptor(), text, "\n").Ok()) RaiseDiskFull();
}

}  // namespace velk::rtl
