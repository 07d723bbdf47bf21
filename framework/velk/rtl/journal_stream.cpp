#include "velk/rtl/journal_stream.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

namespace velk::rtl {

namespace {

// The number that text writes in decimal, when it is one of at most 64 bits.
std::optional<std::uint64_t> Decimal(std::string_view text) noexcept {
  if (text.empty()) return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (number > (kMax - digit) / 10) return std::nullopt;
    number = number * 10 + digit;
  }
  return number;
}

}  // namespace

bool JournalStreamNames(std::string_view value, dev_t device, ino_t inode) noexcept {
  const std::size_t colon = value.find(':');
  if (colon == std::string_view::npos) return false;
  const std::optional<std::uint64_t> named_device = Decimal(value.substr(0, colon));
  const std::optional<std::uint64_t> named_inode = Decimal(value.substr(colon + 1));
  return named_device && named_inode && *named_device == static_cast<std::uint64_t>(device) &&
         *named_inode == static_cast<std::uint64_t>(inode);
}

JournalStream JournalStream::On(int fd, const char* journal_stream) noexcept {
  JournalStream stream;
  struct stat held {};
  if (journal_stream == nullptr || ::fstat(fd, &held) != 0 ||
      !JournalStreamNames(journal_stream, held.st_dev, held.st_ino)) {
    return stream;
  }
  if (S_ISSOCK(held.st_mode) || S_ISREG(held.st_mode)) {
    stream.fd_ = fd;
    stream.socket_ = S_ISSOCK(held.st_mode);
    return stream;
  }
  // O_NONBLOCK on the shared description would reach every other holder of
  // it (the process's own standard output, often the same pipe), so the
  // stream gets a description of its own.
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  Result<File> own = OpenFile(path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY, 0);
  if (!own.Ok()) return stream;
  stream.own_ = std::move(own).Value();
  stream.fd_ = stream.own_.Descriptor();
  return stream;
}

JournalStream JournalStream::OfStandardError() noexcept { return On(STDERR_FILENO, std::getenv("JOURNAL_STREAM")); }

Status JournalStream::Write(std::string_view line) const noexcept {
  if (fd_ < 0) return Status::Failure(EBADF);
  if (!socket_) return WriteOnce(fd_, line.data(), line.size());
  for (;;) {
    // A broken stream is an error of this call, never the death of the
    // process by SIGPIPE.
    const ssize_t sent = ::send(fd_, line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent >= 0) return static_cast<std::size_t>(sent) == line.size() ? Status() : Status::Failure(ENOSPC);
    if (errno != EINTR) return Status::FromErrno();
  }
}

}  // namespace velk::rtl
