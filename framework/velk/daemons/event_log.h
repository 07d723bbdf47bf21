// The application's event log: a text file with one line per entry,
//
//   <identification> [yyyy-mm-dd hh:nn:ss.zzz <level>] <text>
//
// in local time. An entry is one line, always: a control character in any
// text, a line feed above all, is written as \xHH (\x0A), so no text can end
// its entry and forge another. The file is opened at the first entry,
// relative to the working directory of that moment (a symbolic link
// followed only when it belongs to the effective user or to root), created
// with rtl::kLogFileMode (0644) less the umask, under a shared advisory lock,
// and then cut to length 0. Safe to call from any thread: the opening is
// one thread's, under a lock, and an entry takes none, as it is one write
// call on a file in append mode, so entries from several threads never
// interleave. They stand in the order of their writes, which for two
// threads' entries made in the same few microseconds need not be the order
// of their stamps.
//
// When standard error is the service manager's journal, the log echoes to
// it what an administrator must see there: each Error entry, as "<3>" and
// the entry's text, and each change of a daemon's status, as "<6>" and the
// text, one line each, escaped as in the file. The journal stamps its own
// time and identifier, so neither is repeated. Nothing else goes there (a
// heartbeat a second does not belong in the journal), the file stays as it
// is, byte for byte, and a line that the journal cannot take at once is
// dropped (rtl/journal_stream.h): it never holds the entry up.
#pragma once

#include "velk/rtl/config.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "velk/rtl/exception.h"
#include "velk/rtl/file.h"

namespace velk::rtl {
class JournalStream;
}  // namespace velk::rtl

namespace velk::daemons {

enum class EventLevel { kInfo, kError };

class EEventLogError : public rtl::Exception {
 public:
  explicit EEventLogError(std::string message) : Exception("EEventLogError", std::move(message)) {}
};

class TEventLog {
 public:
  // A log that writes the file file_name (relative to the working directory
  // of the first entry), its entries beginning with identification. A test
  // makes one in its own folder, and attaches it to the daemon whose
  // handlers it runs (TCustomDaemon::AttachEventLog).
  TEventLog(std::string identification, std::string file_name);
  // A log without a file: each entry throws EEventLogError(missing), which
  // says what the writer lacks, and writes nothing anywhere. missing, a
  // literal, outlives the log; no allocation.
  struct WithoutFile {
    std::string_view missing;
  };
  explicit TEventLog(WithoutFile without_file);
  ~TEventLog();

  const std::string& Identification() const noexcept { return identification_; }
  const std::string& FileName() const noexcept { return file_name_; }

  // Writes one entry. Throws EEventLogError("Unable to open file "<name>"")
  // when the file cannot be created or opened (the entry is lost to the
  // file; the next entry tries again). A failed write is dropped, and the answer is false.
  // Never waits: a FIFO without a reader cannot be opened, and an entry
  // that a stalled reader's FIFO has no room for is a failed write.
  // Allocates only for texts longer than a few hundred bytes.
  // Inline, so that the test of a level known where it is called, as a
  // heartbeat's Info entry is, costs nothing.
  bool Log(EventLevel level, std::string_view text) {
    return level == EventLevel::kError ? ErrorEntry(text) : WriteEntry(EventLevel::kInfo, text);
  }
  bool Info(std::string_view text) { return Log(EventLevel::kInfo, text); }
  bool Error(std::string_view text) { return Log(EventLevel::kError, text); }
  // An Info entry that reports a change of a daemon's status, which the
  // journal gets too. As Log otherwise.
  bool StatusChange(std::string_view text);

  // Looks once whether standard error is the journal (JOURNAL_STREAM names
  // what descriptor 2 holds); when it is, the journal gets from now on the
  // entries named at the top of this file, each before the file gets it, so
  // that one whose file cannot be opened or written still reaches the
  // journal. A run calls it at its start, after detaching; before it, and
  // for the other commands, nothing is echoed. Call it before any other
  // thread writes an entry. Never throws.
  void EchoToJournal() noexcept;

 private:
  // The file's descriptor, the file opened first when no entry opened it yet.
  int OpenedDescriptor();
  // OpenedDescriptor when no entry has opened the file: out of line, so that
  // an entry into an open file pays one test for it.
  [[gnu::noinline]] int OpenFirst();
  void Open();  // open_mutex_ held
  bool WriteEntry(EventLevel level, std::string_view text);
  // An Error entry, echoed to the journal first.
  bool ErrorEntry(std::string_view text);
  // Echo, then WriteEntry.
  bool EchoedEntry(std::string_view priority, EventLevel level, std::string_view text);
  // Hands "<priority><text escaped>\n" to the journal when it echoes; a
  // line it does not take is dropped.
  void Echo(std::string_view priority, std::string_view text) const noexcept;

  std::string identification_;
  std::string head_;  // identification_ escaped, and " [": every entry's start
  std::string file_name_;
  std::string_view missing_;  // WithoutFile's text; empty for a log with a file
  std::mutex open_mutex_;
  rtl::File file_;                               // opened once, under open_mutex_
  std::atomic<int> descriptor_{-1};              // file_'s, from the moment it is open
  std::unique_ptr<rtl::JournalStream> journal_;  // set by EchoToJournal when standard error is the journal
};

// The event log of the running executable: named after its file name
// without directory and extension, with ".log" appended.
std::unique_ptr<TEventLog> ExecutableEventLog(std::string_view executable_path);

}  // namespace velk::daemons
