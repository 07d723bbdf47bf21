// A child process for end-to-end tests: started in a chosen folder, with
// chosen limits and user, its standard output captured, and always reaped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velk::testing {

struct ChildOptions {
  std::string directory;                 // working directory; empty: the test's own
  std::vector<std::string> environment;  // "NAME=value" entries added or replaced
  std::optional<uid_t> user;             // run as this user (and its group)
  std::optional<long> open_files;        // RLIMIT_NOFILE for the child
  bool remove_directory = false;         // remove `directory` after entering it
  bool fill_stdout = false;              // start with the output pipe full, so writes block
};

class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const ChildOptions& options = {});
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Kills the child if it is still running, and reaps it.
  ~ChildProcess();

  pid_t Pid() const noexcept { return pid_; }
  void Signal(int signal) const;

  // The exit status, 128 + the signal number for a child killed by a
  // signal, or nullopt when the child is still running after timeout.
  std::optional<int> Wait(std::chrono::milliseconds timeout);

  // Everything the child has written to standard output so far.
  std::string Output();

 private:
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  bool reaped_ = false;
  std::string output_;
};

// Another process that holds path under an exclusive flock until destroyed.
class ExclusiveLockHolder {
 public:
  explicit ExclusiveLockHolder(const std::string& path);
  ExclusiveLockHolder(const ExclusiveLockHolder&) = delete;
  ExclusiveLockHolder& operator=(const ExclusiveLockHolder&) = delete;
  ~ExclusiveLockHolder();

  bool Holding() const noexcept { return holding_; }

 private:
  pid_t pid_ = -1;
  int release_fd_ = -1;
  bool holding_ = false;
};

// Polls until predicate holds or timeout passes; returns its last answer.
bool WaitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);

// The user id of "nobody", when the tests run as root; nullopt otherwise.
std::optional<uid_t> UnprivilegedUser();

}  // namespace velk::testing
