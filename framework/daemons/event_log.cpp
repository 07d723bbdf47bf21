#include "framework/daemons/event_log.h"

#include <fcntl.h>

#include <array>

#include "framework/rtl/time/local_time.h"

namespace velk::daemons {

namespace {

std::string_view LevelName(EventLevel level) { return level == EventLevel::kError ? "Error" : "Info"; }

// A control character (a line feed above all) would let a text end its
// entry and begin one of its own; it is written as \xHH instead.
constexpr std::size_t kEscapedSize = 4;

bool IsControl(char c) noexcept { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

std::size_t EscapedSize(std::string_view text) noexcept {
  std::size_t size = text.size();
  for (char c : text) size += IsControl(c) ? kEscapedSize - 1 : 0;
  return size;
}

char* CopyEscaped(std::string_view text, char* out) noexcept {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (char c : text) {
    if (!IsControl(c)) {
      *out++ = c;
      continue;
    }
    const auto byte = static_cast<unsigned char>(c);
    *out++ = '\\';
    *out++ = 'x';
    *out++ = kDigits[byte >> 4];
    *out++ = kDigits[byte & 0xF];
  }
  return out;
}

}  // namespace

TEventLog::TEventLog(std::string identification, std::string file_name)
    : identification_(std::move(identification)), file_name_(std::move(file_name)) {}

void TEventLog::Open() {
  // Append mode puts every entry at the end of the file as it is then, so
  // a file cut short by another process (log rotation) gets no hole. The
  // log never waits: a FIFO without a reader cannot be opened, and an entry
  // that would block is a failed write.
  rtl::File file = rtl::OpenFile(file_name_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK, rtl::kLogFileMode);
  // The lock comes before the truncation, so a file that another process
  // holds exclusively is left as it is.
  if (!file.IsOpen() || !rtl::TryLockShared(file.Descriptor()) || !rtl::Truncate(file.Descriptor())) {
    rtl::Raise<EEventLogError>("Unable to open file \"" + file_name_ + "\"");
  }
  file_ = std::move(file);
}

bool TEventLog::Log(EventLevel level, std::string_view text) {
  // The time is taken under the lock, so the file's order is the time order.
  std::lock_guard lock(mutex_);
  if (!file_.IsOpen()) Open();

  std::array<char, rtl::kDateTimeTextSize> stamp_buffer{};
  const std::string_view stamp = rtl::EventStampText(rtl::LocalNow(), stamp_buffer);
  // Every part is escaped, the identification too: it comes from the
  // executable's name.
  const std::string_view parts[] = {identification_, " [", stamp, " ", LevelName(level), "] ", text};

  std::array<char, 512> line{};
  std::string long_line;
  std::size_t size = 1;  // the line feed
  for (std::string_view part : parts) size += EscapedSize(part);
  char* out = line.data();
  if (size > line.size()) {
    long_line.resize(size);
    out = long_line.data();
  }
  char* end = out;
  for (std::string_view part : parts) end = CopyEscaped(part, end);
  *end = '\n';
  return rtl::WriteOnce(file_.Descriptor(), out, size);
}

std::unique_ptr<TEventLog> ExecutableEventLog(std::string_view executable_path) {
  std::string_view name = executable_path.substr(executable_path.rfind('/') + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::make_unique<TEventLog>(std::string(name), std::string(name) + ".log");
}

}  // namespace velk::daemons
