/*
 * Checks that names turn into the exact socket addresses the kernel expects, and that datagrams
 * sent to such an address arrive whole or fail with the right errno. A parameterized test compares
 * the address bytes and size. The sending tests use real sockets in a temporary folder: Receiver
 * binds a path, DatagramSocket sends to it, and Next reads back what was queued. The receiver has
 * to be bound before the first send, since binding is what creates the socket file.
 */
#include "velk/rtl/datagram_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <ostream>
#include <string>

#include "tests/support/param_name.h"
#include "tests/support/temp_dir.h"

namespace velk::rtl {
namespace {

using namespace std::string_literals;
using velk::testing::TempDir;

// The NUL takes one byte of sun_path, so the longest valid name has kRoom - 1 characters: 107 of
// 108 on Linux.
constexpr std::size_t kRoom = sizeof(sockaddr_un::sun_path);

struct AddressCase {
  bool abstract;
  std::string name;
  bool valid;
};

void PrintTo(const AddressCase& c, std::ostream* out) {
  *out << (c.abstract ? "abstract " : "path ") << ::testing::PrintToString(c.name) << (c.valid ? "" : " (invalid)");
}

class AddressTest : public ::testing::TestWithParam<AddressCase> {};

// A valid name becomes exactly the bytes the kernel is to see: a path with
// its terminating NUL, or an abstract name after a leading NUL, and a size
// that counts nothing more.
TEST_P(AddressTest, GivesTheKernelsAddressOrNothing) {
  const AddressCase c = GetParam();
  const std::optional<UnixAddress> made = c.abstract ? AbstractAddress(c.name) : PathAddress(c.name);
  ASSERT_EQ(made.has_value(), c.valid);
  if (!made) return;
  const std::string expected = c.abstract ? '\0' + c.name : c.name + '\0';
  EXPECT_EQ(made->address.sun_family, AF_UNIX);
  // On Linux sun_path starts at offset 2, so "/run/notify" gives 2 + 11 + 1 = 14.
  EXPECT_EQ(made->size, offsetof(sockaddr_un, sun_path) + expected.size());
  // The explicit length matters: without it the string would end at the leading NUL of an abstract
  // name.
  EXPECT_EQ(std::string(made->address.sun_path, expected.size()), expected);
}

// The s suffix keeps the characters after an embedded NUL; a plain literal would be cut to "/a", a
// valid path.
INSTANTIATE_TEST_SUITE_P(Names, AddressTest,
                         ::testing::Values(AddressCase{false, "/run/notify", true},
                                           AddressCase{false, "relative", true},
                                           AddressCase{false, std::string(kRoom - 1, 'x'), true},
                                           AddressCase{false, std::string(kRoom, 'x'), false},
                                           AddressCase{false, "", false}, AddressCase{false, "/a\0b"s, false},
                                           AddressCase{true, "velkd/notify", true},
                                           AddressCase{true, std::string(kRoom - 1, 'x'), true},
                                           AddressCase{true, std::string(kRoom, 'x'), false},
                                           AddressCase{true, "", false}, AddressCase{true, "a\0b"s, false}),
                         velk::testing::PrintedParamName{});

// The receiving end: a datagram socket bound at a path.
class Receiver {
 public:
  explicit Receiver(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    const std::optional<UnixAddress> address = PathAddress(path);
    bound_ =
        fd_ >= 0 && address && ::bind(fd_, reinterpret_cast<const sockaddr*>(&address->address), address->size) == 0;
  }
  // A copy would close the same descriptor a second time.
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Bound() const noexcept { return bound_; }
  // The next datagram, or "" when none is queued.
  std::string Next() const {
    std::array<char, 256> buffer{};
    // MSG_DONTWAIT makes an empty queue return -1 instead of blocking the test. A datagram over
    // 256 bytes would be cut to the buffer.
    const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
    return got > 0 ? std::string(buffer.data(), static_cast<std::size_t>(got)) : "";
  }

 private:
  int fd_;
  bool bound_ = false;
};

TEST(DatagramSocketTest, SendsEachMessageAsOneDatagram) {
  const TempDir dir;
  const Receiver receiver(dir / "socket");
  ASSERT_TRUE(receiver.Bound());
  DatagramSocket socket;
  ASSERT_EQ(socket.Open(*PathAddress(dir / "socket")).Errno(), 0);
  EXPECT_TRUE(socket.IsOpen());
  EXPECT_EQ(socket.Send("READY=1\nSTATUS=x").Errno(), 0);
  EXPECT_EQ(socket.Send("second").Errno(), 0);
  EXPECT_EQ(receiver.Next(), "READY=1\nSTATUS=x");
  EXPECT_EQ(receiver.Next(), "second");
  // Nothing is left over, so two sends made exactly two datagrams.
  EXPECT_EQ(receiver.Next(), "");
}

TEST(DatagramSocketTest, GivesBackTheErrnoOfAFailedSend) {
  const TempDir dir;
  DatagramSocket closed;
  EXPECT_FALSE(closed.IsOpen());
  EXPECT_EQ(closed.Send("x").Errno(), ENOTCONN);

  DatagramSocket nobody;
  // Open succeeds without a receiver; the missing path shows up only when Send looks it up.
  ASSERT_EQ(nobody.Open(*PathAddress(dir / "missing")).Errno(), 0);
  EXPECT_EQ(nobody.Send("x").Errno(), ENOENT);
  // The path exists here but is a folder, which the kernel reports as a refused connection, not as
  // ENOENT.
  DatagramSocket not_a_socket;
  ASSERT_EQ(not_a_socket.Open(*PathAddress(dir.Path())).Errno(), 0);
  EXPECT_EQ(not_a_socket.Send("x").Errno(), ECONNREFUSED);
}

}  // namespace
}  // namespace velk::rtl
