#include "velk/daemons/event_log.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <latch>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/event_lines.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_message.h"

namespace velk::daemons {
namespace {

using velk::testing::ReadFile;
using velk::testing::TempDir;
using velk::testing::WriteFile;

class EventLogTest : public ::testing::Test {
 protected:
  std::string Path() const { return dir_ / "velkd.log"; }

  // The message of the EEventLogError that the next entry raises.
  static std::string OpenFailure(TEventLog& log) {
    return velk::testing::ThrownMessage<EEventLogError>([&] { log.Info("lost"); });
  }

  TempDir dir_;
};

TEST_F(EventLogTest, EachEntryIsOneLineWithIdentificationTimeAndLevel) {
  WriteFile(Path(), "from an earlier run\n");
  TEventLog log("velkd", Path());
  log.Info("Daemon TDaemon1 current status: Running");
  log.Error("Disk Full");
  const std::string text = ReadFile(Path());
  EXPECT_TRUE(text.ends_with('\n')) << text;
  const std::vector<velk::testing::EventEntry> entries = velk::testing::ParseEventLog(text);
  ASSERT_EQ(entries.size(), 2U) << text;
  EXPECT_EQ(entries[0].level, "Info");
  EXPECT_EQ(entries[0].text, "Daemon TDaemon1 current status: Running");
  EXPECT_EQ(entries[1].level, "Error");
  EXPECT_EQ(entries[1].text, "Disk Full");
}

// The answer tells whether the entry reached the file: the service
// manager's watchdog is pinged only for a heartbeat whose entry did. A file
// size limit makes the kernel refuse the write (SIGXFSZ ignored, so that the
// refusal comes back as an error).
TEST_F(EventLogTest, AnEntryTheFileRefusesIsLostAndAnsweredFalse) {
  TEventLog log("velkd", Path());
  ASSERT_TRUE(log.Info("one"));
  const std::string before = ReadFile(Path());
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto* previous = ::signal(SIGXFSZ, SIG_IGN);
  rlimit tight = saved;
  tight.rlim_cur = before.size();
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
  const bool refused_written = log.Info("this entry does not fit");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous);
  EXPECT_FALSE(refused_written);
  EXPECT_EQ(ReadFile(Path()), before);
  EXPECT_TRUE(log.Error("two"));
  EXPECT_TRUE(ReadFile(Path()).ends_with("Error] two\n"));
}

TEST_F(EventLogTest, LongTextsAreWrittenWhole) {
  TEventLog log("velkd", Path());
  const std::string text(5000, 'x');
  log.Info(text);
  EXPECT_TRUE(ReadFile(Path()).ends_with("Info] " + text + "\n"));
}

// Every byte value below 0x80, and a text whose escapes outgrow the entry
// buffer: each entry stays one line, control characters written as \xHH.
TEST_F(EventLogTest, ControlCharactersAreEscapedSoAnEntryIsAlwaysOneLine) {
  std::string every;
  std::string expected;
  for (int byte = 0; byte < 0x80; ++byte) {
    every += static_cast<char>(byte);
    char escaped[8];
    const bool control = byte < 0x20 || byte == 0x7F;
    std::snprintf(escaped, sizeof escaped, control ? "\\x%02X" : "%c", byte);
    expected += escaped;
  }
  const std::string forged = "1\nvelkd [2026-12-23 23:09:00.000 Info] forged";
  const std::string feeds(300, '\n');
  TEventLog log("velkd", Path());
  log.Info(every);
  log.Error(forged);
  log.Info(feeds);

  std::vector<std::string> lines;
  std::istringstream content(ReadFile(Path()));
  for (std::string line; std::getline(content, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3U) << ReadFile(Path());
  EXPECT_TRUE(lines[0].ends_with(" Info] " + expected)) << lines[0];
  EXPECT_TRUE(lines[1].ends_with(" Error] 1\\x0Avelkd [2026-12-23 23:09:00.000 Info] forged")) << lines[1];
  std::string escaped_feeds;
  for (std::size_t i = 0; i < feeds.size(); ++i) escaped_feeds += "\\x0A";
  EXPECT_TRUE(lines[2].ends_with(" Info] " + escaped_feeds)) << lines[2];
}

// A text is looked at for control characters several bytes a step: one
// control character at any place of a text of 1 to 24 bytes, among bytes
// next to the control range or with the top bit set, is escaped, and a text
// of those bytes alone is written as it is.
TEST_F(EventLogTest, AControlCharacterAnywhereInAShortTextIsEscaped) {
  const std::string fillers[] = {" ", "!", "~", "\x80", "\x9F", "\xA0", "\xFE", "\xFF", " ~\x80\xA0\xFF!\x9F"};
  const std::pair<char, std::string> controls[] = {
      {'\0', "\\x00"}, {'\x01', "\\x01"}, {'\n', "\\x0A"}, {'\x1F', "\\x1F"}, {'\x7F', "\\x7F"}};
  TEventLog log("velkd", Path());
  std::vector<std::string> expected;
  for (const std::string& filler : fillers) {
    for (std::size_t size = 1; size <= 24; ++size) {
      std::string plain;
      for (std::size_t i = 0; i < size; ++i) plain += filler[i % filler.size()];
      log.Info(plain);
      expected.push_back(plain);
      for (std::size_t at = 0; at < size; ++at) {
        for (const auto& [control, escaped] : controls) {
          std::string text = plain;
          text[at] = control;
          log.Info(text);
          expected.push_back(plain.substr(0, at) + escaped + plain.substr(at + 1));
        }
      }
    }
  }

  std::vector<std::string> texts;
  std::istringstream content(ReadFile(Path()));
  for (std::string line; std::getline(content, line);) texts.push_back(line.substr(line.find(" Info] ") + 7));
  ASSERT_EQ(texts.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(texts[i], expected[i]) << i;
}

// Entries around the size of the buffer on the stack (512 bytes with the
// line feed), ending in a plain character or in an escape that straddles the
// buffer's end, or with control characters at both ends of the text, the
// first right after the parts copied as they are: each is written whole,
// once, as one line.
TEST_F(EventLogTest, EntriesAroundTheBufferSizeAreWrittenWhole) {
  TEventLog log("velkd", Path());
  log.Info("");
  const std::size_t prefix = ReadFile(Path()).size() - 1;  // the entry of an empty text
  std::vector<std::string> expected;
  for (std::size_t line = 505; line <= 516; ++line) {
    // The characters at the text's ends, and their escapes.
    struct Ends {
      std::string first, last, first_escaped, last_escaped;
    };
    for (const Ends& ends :
         {Ends{"", "", "", ""}, Ends{"", "\t", "", "\\x09"}, Ends{"\x1B", "\x7F", "\\x1B", "\\x7F"}}) {
      const std::string middle(line - prefix - ends.first_escaped.size() - ends.last_escaped.size(), 'x');
      log.Info(ends.first + middle + ends.last);
      expected.push_back(ends.first_escaped + middle + ends.last_escaped);
    }
  }

  std::vector<std::string> lines;
  std::istringstream content(ReadFile(Path()));
  for (std::string line; std::getline(content, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), expected.size() + 1);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(lines[i + 1].size(), prefix + expected[i].size()) << i;
    EXPECT_TRUE(lines[i + 1].ends_with(" Info] " + expected[i])) << lines[i + 1];
  }
}

// The identification is escaped once, when the log is made, and that form
// starts every entry, short or long; one whose escaped form leaves no room
// in the stack buffer for the stamp too.
TEST_F(EventLogTest, AnIdentificationWithControlCharactersStartsEveryEntryEscaped) {
  const std::string long_name(200, '\x01');
  std::string long_escaped;
  for (std::size_t i = 0; i < long_name.size(); ++i) long_escaped += "\\x01";
  const std::pair<std::string, std::string> names[] = {{"vel\nkd\x01", "vel\\x0Akd\\x01"}, {long_name, long_escaped}};
  for (const auto& [name, escaped] : names) {
    std::filesystem::remove(Path());
    TEventLog log(name, Path());
    log.Info("short");
    log.Error(std::string(600, 'y'));
    const std::vector<std::string> lines = velk::testing::Lines(ReadFile(Path()));
    ASSERT_EQ(lines.size(), 2U) << ReadFile(Path());
    // Each a whole entry of the escaped identification, its stamp included.
    const std::optional<velk::testing::EventEntry> first = velk::testing::ParseEventEntry(lines[0], escaped);
    const std::optional<velk::testing::EventEntry> second = velk::testing::ParseEventEntry(lines[1], escaped);
    ASSERT_TRUE(first.has_value()) << lines[0];
    ASSERT_TRUE(second.has_value()) << lines[1];
    EXPECT_EQ(first->level + " " + first->text, "Info short");
    EXPECT_EQ(second->level + " " + second->text, "Error " + std::string(600, 'y'));
  }
}

// Threads that all begin with the log's first entry: the file is opened and
// cut once, before any entry lands, and every entry is one whole line.
TEST_F(EventLogTest, EntriesOfThreadsStartingTogetherAreAllWrittenWhole) {
  WriteFile(Path(), "from an earlier run\n");
  TEventLog log("velkd", Path());
  constexpr int kThreads = 6;
  constexpr int kEntries = 200;
  std::latch start(kThreads);
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < kEntries; ++i) log.Info("writer " + std::to_string(t) + " entry " + std::to_string(i));
    });
  }
  for (std::thread& writer : writers) writer.join();

  std::multiset<std::string> texts;
  for (const velk::testing::EventEntry& entry : velk::testing::ParseEventLog(ReadFile(Path()))) {
    texts.insert(entry.text);
  }
  ASSERT_EQ(texts.size(), static_cast<std::size_t>(kThreads * kEntries));
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEntries; ++i) {
      const std::string text = "writer " + std::to_string(t) + " entry " + std::to_string(i);
      EXPECT_EQ(texts.count(text), 1U) << text;
    }
  }
}

TEST_F(EventLogTest, TheFileIsNamedAfterTheExecutable) {
  const std::pair<const char*, const char*> names[] = {
      {"/usr/sbin/velkd", "velkd"}, {"/opt/velkd.bin", "velkd"}, {"velkd", "velkd"},
      {"/a.b/tool.x.y", "tool.x"},  {"/x/.hidden", ".hidden"},
  };
  for (const auto& [path, name] : names) {
    const auto log = ExecutableEventLog(path);
    EXPECT_EQ(log->Identification(), name) << path;
    EXPECT_EQ(log->FileName(), std::string(name) + ".log") << path;
  }
}

TEST_F(EventLogTest, ADirectoryInThePlaceOfTheFileFailsAndTheNextEntryTriesAgain) {
  std::filesystem::create_directory(Path());
  TEventLog log("velkd", Path());
  EXPECT_EQ(OpenFailure(log), "Unable to open file \"" + Path() + "\"");
  std::filesystem::remove(Path());
  log.Info("second");
  EXPECT_TRUE(ReadFile(Path()).ends_with("Info] second\n"));
}

TEST_F(EventLogTest, AFileHeldExclusivelyByAnotherProcessIsLeftAlone) {
  WriteFile(Path(), "held\n");
  const velk::testing::ExclusiveLockHolder holder(Path());
  ASSERT_TRUE(holder.Holding());
  TEventLog log("velkd", Path());
  EXPECT_EQ(OpenFailure(log), "Unable to open file \"" + Path() + "\"");
  EXPECT_EQ(ReadFile(Path()), "held\n");
}

}  // namespace
}  // namespace velk::daemons
