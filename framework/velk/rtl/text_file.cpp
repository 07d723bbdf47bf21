#include "velk/rtl/text_file.h"

#include <fcntl.h>

#include <algorithm>

#include "velk/rtl/exception.h"
#include "velk/rtl/system_error.h"

namespace velk::rtl {

namespace {

// Apart from Flush, which each line calls, so that Flush stays small.
[[noreturn]] void RaiseDiskFull() { Raise<EInOutError>(std::string(kWriteErrorMessage)); }

}  // namespace

void TextFile::Flush() {
  const std::size_t size = fill_;
  fill_ = 0;
  if (size == 0) return;
  if (!WriteOnce(file_.Descriptor(), buffer_.data(), size).Ok()) RaiseDiskFull();
}

void TextFile::Assign(std::string name) { name_ = std::move(name); }

void TextFile::Rewrite() {
  std::lock_guard lock(mutex_);
  // Never waits, neither here (a FIFO without a reader fails with ENXIO)
  // nor in a later write (one that would block fails), so that nothing
  // holds the process beyond the reach of a shutdown request.
  Result<File> opened =
      OpenFollowingOwnLinks(name_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_NONBLOCK, kLogFileMode);
  if (!opened.Ok()) Raise<EInOutError>(OpenErrorMessage(opened.Errno()));
  file_ = std::move(opened).Value();
  fill_ = 0;
}

void TextFile::WriteLine(std::string_view text) {
  std::lock_guard lock(mutex_);
  if (text.size() < buffer_.size() - fill_) {
    // The text and its LF fit: one copy, as Put would make it.
    std::copy_n(text.begin(), text.size(), buffer_.begin() + static_cast<std::ptrdiff_t>(fill_));
    fill_ += text.size();
    buffer_[fill_++] = '\n';
  } else {
    Put(text);
    Put("\n");
  }
  Flush();
}

void TextFile::Put(std::string_view bytes) {
  while (!bytes.empty()) {
    if (fill_ == buffer_.size()) Flush();
    const std::size_t taken = std::min(bytes.size(), buffer_.size() - fill_);
    std::copy_n(bytes.begin(), taken, buffer_.begin() + static_cast<std::ptrdiff_t>(fill_));
    fill_ += taken;
    bytes.remove_prefix(taken);
  }
}

}  // namespace velk::rtl
