// velkd whose standard error is the service manager's journal, as
// JOURNAL_STREAM says: the Error entries and the status changes go there
// too, a line each with its priority, and nothing else; with a variable that
// names another file, or none, nothing at all. The journal here is a
// stream of the test's own: a file, a socket (as journald's is) or a FIFO.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <ostream>

#include "tests/support/fifo.h"
#include "tests/support/velkd_harness.h"

namespace velk::testing {
namespace {

enum class Stream { kFile, kSocket, kFifo };

const char* const kStreamNames[] = {"File", "Socket", "Fifo"};

void PrintTo(Stream stream, std::ostream* out) { *out << kStreamNames[static_cast<int>(stream)]; }

// The test's journal: the stream that velkd's standard error is, and what
// arrived in it.
class TestJournal {
 public:
  TestJournal(Stream kind, const TempDir& dir) : kind_(kind), path_(dir / "journal") {
    if (kind == Stream::kFile) {
      write_end_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    } else if (kind == Stream::kSocket) {
      int pair[2] = {-1, -1};
      EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
      write_end_ = pair[0];
      read_end_ = pair[1];
      ::fcntl(read_end_, F_SETFL, O_NONBLOCK);  // the reader's end alone
    } else {
      MakeFifo(path_);
      read_end_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      write_end_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    }
    EXPECT_GE(write_end_, 0);
  }
  TestJournal(const TestJournal&) = delete;
  TestJournal& operator=(const TestJournal&) = delete;
  ~TestJournal() {
    for (int fd : {write_end_, read_end_}) {
      if (fd >= 0) ::close(fd);
    }
  }

  // "<device>:<inode>" of the stream, as the manager writes it.
  std::string Identity() const {
    struct stat held {};
    EXPECT_EQ(::fstat(write_end_, &held), 0);
    return std::to_string(held.st_dev) + ":" + std::to_string(held.st_ino);
  }

  // velkd's standard error on the stream, and JOURNAL_STREAM set to value.
  ChildOptions Options(const std::string& value) const {
    ChildOptions options;
    options.standard_error = write_end_;
    options.environment = {"JOURNAL_STREAM=" + value};
    return options;
  }

  // Leaves the stream no room, as a journal that stopped reading would.
  void Fill() const {
    if (kind_ == Stream::kFifo) {
      FifoFiller filler(path_);
      ASSERT_TRUE(filler.Fill());
      return;
    }
    ASSERT_EQ(kind_, Stream::kSocket);
    const std::string block(4096, 'x');
    while (::send(write_end_, block.data(), block.size(), MSG_DONTWAIT) > 0) {
    }
    while (::send(write_end_, block.data(), 1, MSG_DONTWAIT) > 0) {
    }
  }

  // Everything that arrived so far.
  std::string Received() {
    if (kind_ == Stream::kFile) return ReadFile(path_);
    char buffer[4096];
    for (ssize_t got; (got = ::read(read_end_, buffer, sizeof buffer)) > 0;) {
      received_.append(buffer, static_cast<std::size_t>(got));
    }
    return received_;
  }

 private:
  Stream kind_;
  std::string path_;
  int write_end_ = -1;
  int read_end_ = -1;
  std::string received_;
};

const std::string kStatus = "<6>Daemon TDaemon1 current status: ";

TEST_F(VelkdTest, AStoppedRunTellsTheJournalItsStatusChangesAndNoHeartbeat) {
  TestJournal journal(Stream::kFile, dir_);
  auto velkd = StartRun(2, journal.Options(journal.Identity()));
  velkd->Signal(SIGTERM);
  ASSERT_EQ(velkd->Wait(5s), 0);
  EXPECT_EQ(journal.Received(),
            kStatus + "Start Pending\n" + kStatus + "Running\n" + kStatus + "Stop Pending\n" + kStatus + "Stopped\n");
  // The event log is as ever: every status and every heartbeat, all Info.
  const std::vector<EventEntry> entries = EventEntries();
  EXPECT_EQ(StatusesOf(entries), (std::vector<std::string>{"Start Pending", "Running", "Stop Pending", "Stopped"}));
  EXPECT_GE(std::count_if(entries.begin(), entries.end(),
                          [](const EventEntry& e) { return std::regex_match(e.text, kTimestampLine); }),
            2);
  for (const EventEntry& entry : entries) EXPECT_EQ(entry.level, "Info") << entry.text;
  EXPECT_EQ(velkd->Output(), "");
}

class JournalStreamTest : public VelkdTest, public ::testing::WithParamInterface<Stream> {};

// velklog.txt on a full device: the handlers' failures reach the journal
// at error priority, in the order of the event log's entries.
TEST_P(JournalStreamTest, AFullDiskGivesTheJournalItsErrors) {
  TestJournal journal(GetParam(), dir_);
  std::filesystem::create_symlink("/dev/full", dir_ / "velklog.txt");
  auto velkd = Start({"-r"}, journal.Options(journal.Identity()));
  ASSERT_TRUE(WaitUntil([&] { return journal.Received().find("<3>Disk Full\n") != std::string::npos; }, 5s))
      << journal.Received();
  velkd->Signal(SIGTERM);
  ASSERT_EQ(velkd->Wait(5s), 1);
  EXPECT_EQ(journal.Received(), kStatus + "Start Pending\n<3>Disk Full\n" + kStatus + "Stop Pending\n<3>Disk Full\n" +
                                    kStatus + "Stopped\n");
  std::vector<std::string> entries;
  for (const EventEntry& entry : EventEntries()) entries.push_back(entry.level + " " + entry.text);
  EXPECT_EQ(entries, (std::vector<std::string>{"Info Daemon TDaemon1 current status: Start Pending", "Error Disk Full",
                                               "Info Daemon TDaemon1 current status: Stop Pending", "Error Disk Full",
                                               "Info Daemon TDaemon1 current status: Stopped"}));
}

INSTANTIATE_TEST_SUITE_P(Streams, JournalStreamTest, ::testing::Values(Stream::kFile, Stream::kSocket, Stream::kFifo),
                         [](const auto& info) { return std::string(kStreamNames[static_cast<int>(info.param)]); });

// A stream with a reader, who can stop reading.
class FullJournalTest : public JournalStreamTest {};

// A journal that stops reading holds nothing up: the lines it has no room
// for are dropped, and the run goes on and ends as it would.
TEST_P(FullJournalTest, HoldsNothingUp) {
  TestJournal journal(GetParam(), dir_);
  journal.Fill();
  std::filesystem::create_symlink("/dev/full", dir_ / "velklog.txt");
  auto velkd = Start({"-r"}, journal.Options(journal.Identity()));
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(dir_ / "velkd.log").find("Disk Full") != std::string::npos; }, 5s));
  velkd->Signal(SIGTERM);
  ASSERT_EQ(velkd->Wait(5s), 1) << "held up by its standard error";
  EXPECT_EQ(StatusesOf(EventEntries()), (std::vector<std::string>{"Start Pending", "Stop Pending", "Stopped"}));
}

INSTANTIATE_TEST_SUITE_P(Streams, FullJournalTest, ::testing::Values(Stream::kSocket, Stream::kFifo),
                         [](const auto& info) { return std::string(kStreamNames[static_cast<int>(info.param)]); });

// The journal hears of a failure to open the event log itself, which the
// file cannot hold.
TEST_F(VelkdTest, AnEventLogThatCannotBeOpenedIsToldToTheJournal) {
  TestJournal journal(Stream::kFile, dir_);
  std::filesystem::create_directory(dir_ / "velkd.log");
  auto velkd = Start({"-r"}, journal.Options(journal.Identity()));
  ASSERT_EQ(velkd->Wait(5s), 1);
  std::vector<std::string> lines = Lines(journal.Received());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "<3>Unable to open file \"velkd.log\"");
  lines.pop_back();
  // Before it, at most the status that the run was reporting when the
  // file failed; with a note about the zone, which is Info, not even that.
  EXPECT_LE(lines.size(), 1U);
  for (const std::string& line : lines) EXPECT_EQ(line, kStatus + "Start Pending");
}

// A line feed in an Error entry's text (a manager's variable, here) is
// escaped as in the file, so it cannot end the journal's line and begin one
// of its own, at a priority of its choice; in a text longer than the line
// that an entry builds on the stack as well.
TEST_F(VelkdTest, AnErrorWithALineFeedIsOneLineOfTheJournal) {
  TestJournal journal(Stream::kFile, dir_);
  ChildOptions options = journal.Options(journal.Identity());
  const std::string tail(600, 'f');
  options.environment.insert(options.environment.end(),
                             {"NOTIFY_SOCKET=@x", "WATCHDOG_USEC=1\n<0>" + tail, "WATCHDOG_PID"});
  auto velkd = StartRun(1, options);
  velkd->Signal(SIGTERM);
  ASSERT_EQ(velkd->Wait(5s), 0);
  const std::vector<std::string> lines = Lines(journal.Received());
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "<3>Invalid WATCHDOG_USEC \"1\\x0A<0>" + tail + "\""), 1)
      << journal.Received();
  for (const std::string& line : lines) EXPECT_TRUE(line.starts_with("<3>") || line.starts_with(kStatus)) << line;
}

struct OtherStream {
  const char* name;
  // JOURNAL_STREAM, from the identity of the stream that standard error is
  // and that of another file; nullopt: not set at all.
  std::optional<std::string> (*value)(const std::string& identity, const std::string& other);
};

void PrintTo(const OtherStream& c, std::ostream* out) { *out << c.name; }

class OtherStreamTest : public VelkdTest, public ::testing::WithParamInterface<OtherStream> {};

// Standard error that is not the journal gets nothing new, even from a run
// with errors to tell.
TEST_P(OtherStreamTest, StandardErrorGetsNothing) {
  TestJournal journal(Stream::kFile, dir_);
  WriteFile(dir_ / "other", "");
  struct stat other {};
  ASSERT_EQ(::stat((dir_ / "other").c_str(), &other), 0);
  const std::optional<std::string> value =
      GetParam().value(journal.Identity(), std::to_string(other.st_dev) + ":" + std::to_string(other.st_ino));
  ChildOptions options = journal.Options(value.value_or(""));
  if (!value) options.environment = {"JOURNAL_STREAM"};
  std::filesystem::create_symlink("/dev/full", dir_ / "velklog.txt");
  auto velkd = Start({"-r"}, options);
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(dir_ / "velkd.log").find("Disk Full") != std::string::npos; }, 5s));
  velkd->Signal(SIGTERM);
  ASSERT_EQ(velkd->Wait(5s), 1);
  EXPECT_EQ(journal.Received(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Values, OtherStreamTest,
    ::testing::Values(
        OtherStream{"Unset", [](const std::string&, const std::string&) -> std::optional<std::string> { return {}; }},
        OtherStream{"Empty", [](const std::string&, const std::string&) -> std::optional<std::string> { return ""; }},
        OtherStream{"AnotherFile",
                    [](const std::string&, const std::string& other) -> std::optional<std::string> { return other; }},
        OtherStream{"Malformed",
                    [](const std::string& identity,
                       const std::string&) -> std::optional<std::string> { return identity + "x"; }},
        OtherStream{"DeviceOnly",
                    [](const std::string& identity, const std::string&)
                        -> std::optional<std::string> { return identity.substr(0, identity.find(':')); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velk::testing
