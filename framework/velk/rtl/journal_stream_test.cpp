/*
 * Checks the parser of JOURNAL_STREAM values against one fixed device and inode, then the stream
 * itself on a regular file, a socket pair and a FIFO. The stream tests open a descriptor, build
 * the matching value with IdentityOf and hand both to JournalStream::On, so the process's own
 * standard error and environment play no part. The two tests of a full channel first send a line
 * that fits, then fill the channel, expect EAGAIN, and last check that the shared descriptor is
 * still blocking.
 */
#include "velk/rtl/journal_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <string>

#include "tests/support/fifo.h"
#include "tests/support/param_name.h"
#include "tests/support/temp_dir.h"

namespace velk::rtl {
namespace {

using velk::testing::TempDir;

struct NameCase {
  std::string value;
  bool names;  // whether it names device 2049, inode 131
};

void PrintTo(const NameCase& c, std::ostream* out) {
  *out << ::testing::PrintToString(c.value) << (c.names ? " names it" : " names nothing");
}

class JournalStreamNamesTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(JournalStreamNamesTest, NamesTheFileOnlyInTheManagersForm) {
  EXPECT_EQ(JournalStreamNames(GetParam().value, 2049, 131), GetParam().names);
}

// Leading zeros pass and stay decimal. 0x801 is 2049 in hexadecimal, so that case would match if a
// prefix were understood, and 131:2049 holds the right numbers in the wrong order.
INSTANTIATE_TEST_SUITE_P(
    Values, JournalStreamNamesTest,
    ::testing::Values(NameCase{"2049:131", true}, NameCase{"02049:0131", true}, NameCase{"2049:132", false},
                      NameCase{"2048:131", false}, NameCase{"131:2049", false}, NameCase{"", false},
                      NameCase{":", false}, NameCase{"2049", false}, NameCase{"2049:", false}, NameCase{":131", false},
                      NameCase{"2049:131:", false}, NameCase{"2049:131:7", false}, NameCase{"2049::131", false},
                      NameCase{" 2049:131", false}, NameCase{"2049:131 ", false}, NameCase{"2049:131\n", false},
                      NameCase{"+2049:131", false}, NameCase{"2049:-131", false}, NameCase{"0x801:131", false},
                      NameCase{"2049;131", false},
                      // 2^64 + 2049 and 2^64 + 131: wrapped, they would be the right numbers.
                      NameCase{"18446744073709553665:131", false}, NameCase{"2049:18446744073709551747", false}),
    velk::testing::PrintedParamName{});

// 18446744073709551615 is 2^64 - 1, which is what -1 becomes in an unsigned 64-bit type: the
// largest number must still be read, while the table's numbers past 2^64 must not.
TEST(JournalStreamNamesTest, TakesNumbersUpTo64Bits) {
  EXPECT_TRUE(
      JournalStreamNames("18446744073709551615:18446744073709551615", static_cast<dev_t>(-1), static_cast<ino_t>(-1)));
}

// "<device>:<inode>" of what fd holds, as a manager writes it.
std::string IdentityOf(int fd) {
  // Zeroed, so that a failed fstat gives "0:0" beside the recorded failure instead of
  // indeterminate numbers.
  struct stat held {};
  EXPECT_EQ(::fstat(fd, &held), 0);
  return std::to_string(held.st_dev) + ":" + std::to_string(held.st_ino);
}

// The other end of a socket pair, filled until a send would wait.
void FillSocket(int fd) {
  // Blocks of 4096 bytes take up most of the room quickly; the single bytes that follow use
  // whatever is left for a smaller send, so that even a short line finds none. MSG_DONTWAIT ends
  // each loop with an error where a plain send would hang the test.
  const std::string block(4096, 'x');
  while (::send(fd, block.data(), block.size(), MSG_DONTWAIT) > 0) {
  }
  while (::send(fd, block.data(), 1, MSG_DONTWAIT) > 0) {
  }
}

class JournalStreamTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(JournalStreamTest, IsClosedUnlessTheValueNamesTheDescriptorsFile) {
  const int file = ::open((dir_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  // Both files exist at the same time, so they cannot share an inode, and the value of one is well
  // formed but wrong for the other.
  const int other = ::open((dir_ / "other").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(file, 0);
  ASSERT_GE(other, 0);
  EXPECT_TRUE(JournalStream::On(file, IdentityOf(file).c_str()).IsOpen());
  EXPECT_FALSE(JournalStream::On(file, IdentityOf(other).c_str()).IsOpen());
  EXPECT_FALSE(JournalStream::On(file, nullptr).IsOpen());
  EXPECT_FALSE(JournalStream::On(file, "").IsOpen());
  // Taken while the descriptor is still open, since fstat fails after the close. The value is then
  // right for the file, and only the closed descriptor can make On refuse it.
  const std::string identity = IdentityOf(file);
  ::close(file);
  EXPECT_FALSE(JournalStream::On(file, identity.c_str()).IsOpen()) << "a closed descriptor";
  ::close(other);
  EXPECT_EQ(JournalStream().Write("<3>text\n").Errno(), EBADF);
}

TEST_F(JournalStreamTest, WritesEachLineWholeIntoAFile) {
  const int file = ::open((dir_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  ASSERT_GE(file, 0);
  // A regular file gets no description of the stream's own, so the test's descriptor has to stay
  // open until both lines are written.
  const JournalStream stream = JournalStream::On(file, IdentityOf(file).c_str());
  EXPECT_TRUE(stream.Write("<3>Disk Full\n").Ok());
  EXPECT_TRUE(stream.Write("<6>Daemon TDaemon1 current status: Stopped\n").Ok());
  ::close(file);
  EXPECT_EQ(velk::testing::ReadFile(dir_ / "stderr"), "<3>Disk Full\n<6>Daemon TDaemon1 current status: Stopped\n");
}

// A journal that stops reading fills its socket: the line fails at once,
// and the descriptor, which the process shares, keeps its flags.
TEST_F(JournalStreamTest, NeverWaitsForAFullSocket) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  const JournalStream stream = JournalStream::On(pair[0], IdentityOf(pair[0]).c_str());
  ASSERT_TRUE(stream.IsOpen());
  ASSERT_TRUE(stream.Write("<6>room\n").Ok());
  char got[16] = {};
  // "<6>room\n" is 8 bytes, so the line arrived whole, and the socket is empty again before it is
  // filled.
  ASSERT_EQ(::recv(pair[1], got, sizeof got, MSG_DONTWAIT), 8);
  EXPECT_EQ(std::string(got, 8), "<6>room\n");

  FillSocket(pair[0]);
  EXPECT_EQ(stream.Write("<3>no room\n").Errno(), EAGAIN);
  EXPECT_EQ(::fcntl(pair[0], F_GETFL) & O_NONBLOCK, 0);
  ::close(pair[0]);
  ::close(pair[1]);
}

// The same for a FIFO whose reader stalls, through a description of the
// stream's own: the shared one stays blocking.
TEST_F(JournalStreamTest, NeverWaitsForAFullFifo) {
  const std::string path = dir_ / "fifo";
  velk::testing::MakeFifo(path);
  velk::testing::FifoReader reader(path);
  // Opening a FIFO for writing alone, without O_NONBLOCK, waits until somebody has it open for
  // reading, which is why the reader is made first.
  const int fifo = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fifo, 0);
  const JournalStream stream = JournalStream::On(fifo, IdentityOf(fifo).c_str());
  ASSERT_TRUE(stream.IsOpen());
  ASSERT_TRUE(stream.Write("<6>room\n").Ok());
  EXPECT_EQ(reader.Content(), "<6>room\n");

  // Works from the path and not from the descriptor fifo, whose flags are checked below.
  velk::testing::FifoFiller filler(path);
  ASSERT_TRUE(filler.Fill());
  EXPECT_EQ(stream.Write("<3>no room\n").Errno(), EAGAIN);
  EXPECT_EQ(::fcntl(fifo, F_GETFL) & O_NONBLOCK, 0);
  ::close(fifo);
}

}  // namespace
}  // namespace velk::rtl
