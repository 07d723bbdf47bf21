#include "velk/daemons/event_log.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "velk/rtl/journal_stream.h"
#include "velk/rtl/time/local_time.h"

namespace velk::daemons {

namespace {

// The journal's priorities: error, and information for a change of status.
constexpr std::string_view kErrorPriority = "<3>";
constexpr std::string_view kStatusPriority = "<6>";

// What follows the stamp: the level and the text's separator.
std::string_view LevelTail(EventLevel level) { return level == EventLevel::kError ? " Error] " : " Info] "; }

// A control character (a line feed above all) would let a text end its
// entry and begin one of its own; it is written as \xHH instead.
constexpr std::size_t kEscapedSize = 4;

bool IsControl(char c) noexcept { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

std::size_t EscapedSize(std::string_view text) noexcept {
  std::size_t size = text.size();
  for (char c : text) size += IsControl(c) ? kEscapedSize - 1 : 0;
  return size;
}

// Writes the control character c as \xHH; the end.
char* PutEscape(char* out, char c) noexcept {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const auto byte = static_cast<unsigned char>(c);
  out[0] = '\\';
  out[1] = 'x';
  out[2] = kDigits[byte >> 4];
  out[3] = kDigits[byte & 0xF];
  return out + kEscapedSize;
}

// Whether one of the eight bytes of word is a control character. Taking
// 0x20 from every byte sets the top bit of each byte below 0x20, as it
// borrows, and of each byte from 0xA0 up, which ~word then clears; a byte of
// 0x7F is 0 in word ^ 0x7F..7F, and taking 1 from every byte of that shows
// it the same way. A borrow passes on to the bytes above the one it came
// from, so a byte above one that shows may show too, but none shows unless
// one does: the answer is exact, whatever the order of the bytes in word.
bool WordHasControl(std::uint64_t word) noexcept {
  constexpr std::uint64_t kEachByte = 0x0101'0101'0101'0101;
  constexpr std::uint64_t kTopBits = kEachByte * 0x80;
  const std::uint64_t below_blank = (word - kEachByte * 0x20) & ~word;
  const std::uint64_t delete_zero = word ^ (kEachByte * 0x7F);
  const std::uint64_t deletes = (delete_zero - kEachByte) & ~delete_zero;
  return ((below_blank | deletes) & kTopBits) != 0;
}

// Whether text holds a control character, looked at eight bytes a step, the
// last step over the last eight bytes (some seen already): a heartbeat's
// text has none, and is then copied in one piece. A text shorter than a
// step is looked at byte by byte.
bool HasControl(std::string_view text) noexcept {
  constexpr std::size_t kStep = sizeof(std::uint64_t);
  if (text.size() < kStep) return std::any_of(text.begin(), text.end(), IsControl);
  const auto word_at = [&text](std::size_t at) noexcept {
    std::uint64_t word;  // NOLINT(cppcoreguidelines-init-variables): written by the copy
    std::memcpy(&word, text.data() + at, kStep);
    return word;
  };
  for (std::size_t at = 0; at + kStep < text.size(); at += kStep) {
    if (WordHasControl(word_at(at))) return true;
  }
  return WordHasControl(word_at(text.size() - kStep));
}

// Copies text to out, control characters as \xHH, and returns the end of
// the copy; nullptr when it would pass limit, with [out, limit) written in
// part.
char* CopyEscaped(std::string_view text, char* out, const char* limit) noexcept {
  if (!HasControl(text)) {
    if (static_cast<std::size_t>(limit - out) < text.size()) return nullptr;
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
  }
  for (char c : text) {
    if (!IsControl(c)) {
      if (out == limit) return nullptr;
      *out++ = c;
    } else if (limit - out < static_cast<std::ptrdiff_t>(kEscapedSize)) {
      return nullptr;
    } else {
      out = PutEscape(out, c);
    }
  }
  return out;
}

// Copies part to out, as it is; the end of the copy.
char* Append(char* out, std::string_view part) noexcept {
  std::memcpy(out, part.data(), part.size());
  return out + part.size();
}

// The head, the stamp, the level's tail, the text escaped and a line feed:
// the end of the line, or nullptr when it does not fit in [out, limit).
char* CopyLine(std::string_view head, std::string_view stamp, std::string_view tail, std::string_view text, char* out,
               const char* limit) noexcept {
  if (static_cast<std::size_t>(limit - out) <= head.size() + stamp.size() + tail.size()) return nullptr;
  out = Append(Append(Append(out, head), stamp), tail);
  out = CopyEscaped(text, out, limit - 1);
  if (out == nullptr) return nullptr;
  *out++ = '\n';
  return out;
}

}  // namespace

TEventLog::TEventLog(std::string identification, std::string file_name)
    : identification_(std::move(identification)), file_name_(std::move(file_name)) {
  // The identification comes from the executable's name, which may hold any
  // byte: it is escaped here, once, and copied as it is into every entry.
  head_.resize(EscapedSize(identification_) + 2);
  char* end = CopyEscaped(identification_, head_.data(), head_.data() + head_.size());
  end[0] = ' ';
  end[1] = '[';
}

TEventLog::TEventLog(WithoutFile without_file) : TEventLog(std::string(), std::string()) {
  missing_ = without_file.missing;
}

TEventLog::~TEventLog() = default;

void TEventLog::EchoToJournal() noexcept {
  rtl::JournalStream journal = rtl::JournalStream::OfStandardError();
  if (!journal.IsOpen()) return;
  try {
    journal_ = std::make_unique<rtl::JournalStream>(std::move(journal));
  } catch (...) {  // NOLINT(bugprone-empty-catch): without memory for it, the file alone has the entries
  }
}

void TEventLog::Echo(std::string_view priority, std::string_view text) const noexcept {
  if (journal_ == nullptr) return;
  // On the stack, unless the text is long; a failed write, like a line
  // without memory for it, is the journal's loss alone.
  std::array<char, 512> line;  // NOLINT(cppcoreguidelines-pro-type-member-init): written before read
  char* end = CopyEscaped(text, Append(line.data(), priority), line.data() + line.size() - 1);
  if (end != nullptr) {
    *end++ = '\n';
    static_cast<void>(journal_->Write({line.data(), static_cast<std::size_t>(end - line.data())}));
    return;
  }
  try {
    std::string long_line(priority.size() + EscapedSize(text) + 1, '\0');
    end = CopyEscaped(text, Append(long_line.data(), priority), long_line.data() + long_line.size() - 1);
    *end = '\n';
    static_cast<void>(journal_->Write(long_line));
  } catch (...) {  // NOLINT(bugprone-empty-catch): see above
  }
}

bool TEventLog::ErrorEntry(std::string_view text) { return EchoedEntry(kErrorPriority, EventLevel::kError, text); }

bool TEventLog::StatusChange(std::string_view text) { return EchoedEntry(kStatusPriority, EventLevel::kInfo, text); }

bool TEventLog::EchoedEntry(std::string_view priority, EventLevel level, std::string_view text) {
  Echo(priority, text);
  return WriteEntry(level, text);
}

void TEventLog::Open() {
  // Here, where only an entry that finds no file open comes, so that an
  // entry into an open file pays nothing for it.
  if (!missing_.empty()) rtl::Raise<EEventLogError>(std::string(missing_));
  // Append mode puts every entry at the end of the file as it is then, so
  // a file cut short by another process (log rotation) gets no hole. The
  // log never waits: a FIFO without a reader cannot be opened, and an entry
  // that would block is a failed write.
  rtl::File file =
      rtl::OpenFollowingOwnLinks(file_name_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK, rtl::kLogFileMode)
          .Value();
  // The lock comes before the truncation, so a file that another process
  // holds exclusively is left as it is.
  if (!file.IsOpen() || !rtl::TryLockShared(file.Descriptor()).Ok() || !rtl::Truncate(file.Descriptor()).Ok()) {
    rtl::Raise<EEventLogError>("Unable to open file \"" + file_name_ + "\"");
  }
  file_ = std::move(file);
}

int TEventLog::OpenedDescriptor() {
  const int opened = descriptor_.load(std::memory_order_acquire);
  return opened >= 0 ? opened : OpenFirst();
}

int TEventLog::OpenFirst() {
  std::lock_guard lock(open_mutex_);
  if (!file_.IsOpen()) Open();
  descriptor_.store(file_.Descriptor(), std::memory_order_release);
  return file_.Descriptor();
}

bool TEventLog::WriteEntry(EventLevel level, std::string_view text) {
  const int descriptor = OpenedDescriptor();

  // Only the caller's text can hold a control character: the head was
  // escaped at construction, and the stamp and the level are this file's own.
  const std::string_view tail = LevelTail(level);

  // An entry goes into the buffer on the stack, its stamp written there in
  // place; only one longer than that, which no heartbeat makes, is written
  // from the heap.
  std::array<char, 512> line;                             // written before it is read
  std::array<char, rtl::kDateTimeTextSize> stamp_buffer;  // for a head too long for line
  const bool head_fits = head_.size() + rtl::kDateTimeTextSize + tail.size() < line.size();
  char* const stamp_at = head_fits ? Append(line.data(), head_) : stamp_buffer.data();
  const std::string_view stamp = rtl::EventStampTextNow(rtl::DateTimeBuffer(stamp_at, rtl::kDateTimeTextSize));
  if (head_fits) {
    char* const text_at = Append(stamp_at + stamp.size(), tail);
    if (char* end = CopyEscaped(text, text_at, line.data() + line.size() - 1)) {
      *end++ = '\n';
      return rtl::WriteOnce(descriptor, line.data(), static_cast<std::size_t>(end - line.data())).Ok();
    }
  }
  const std::size_t size = head_.size() + stamp.size() + tail.size() + EscapedSize(text) + 1;
  std::string long_line(size, '\0');
  CopyLine(head_, stamp, tail, text, long_line.data(), long_line.data() + size);
  return rtl::WriteOnce(descriptor, long_line.data(), size).Ok();
}

std::unique_ptr<TEventLog> ExecutableEventLog(std::string_view executable_path) {
  std::string_view name = executable_path.substr(executable_path.rfind('/') + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::make_unique<TEventLog>(std::string(name), std::string(name) + ".log");
}

}  // namespace velk::daemons
