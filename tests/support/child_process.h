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

// Where the child's standard output goes. Its standard error goes into the
// captured pipe too, unless ChildOptions::standard_error says otherwise.
enum class StandardOutput {
  kCaptured,    // the captured pipe
  kClosedPipe,  // a pipe whose reader is already gone
  kClosed,      // no descriptor 1 at all
};

struct ChildOptions {
  std::string directory;                 // working directory; empty: the test's own
  std::vector<std::string> environment;  // "NAME=value" entries added or replaced; "NAME" removes
  std::optional<uid_t> user;             // run as this user (and its group)
  std::optional<long> open_files;        // RLIMIT_NOFILE for the child
  std::optional<long> file_size;         // RLIMIT_FSIZE for the child, in bytes
  std::optional<long> pending_signals;   // RLIMIT_SIGPENDING for the child
  std::optional<long> processes;         // RLIMIT_NPROC for the child: its user's tasks, threads included
  bool remove_directory = false;         // remove `directory` after entering it
  bool fill_stdout = false;              // start with the output pipe full, so writes block
  StandardOutput standard_output = StandardOutput::kCaptured;
  int standard_error = -1;            // when set, the child's standard error is this descriptor, not the captured pipe
  bool close_standard_input = false;  // no descriptor 0 at all
  int inherited_descriptor = -1;      // when set, the child holds it as descriptor inherited_as
  int inherited_as = 5;
  // When set (as root): the child runs in a mount namespace of its own with
  // this folder as "/", which holds the host's /usr, /etc, /dev and /proc
  // (and links such as /bin), and `directory` at its own path. argv[0] is a
  // path inside it.
  std::string root;
  // With root: none of the host's folders is mounted, only `directory`; the
  // folder itself holds all that the child needs (a minimal root).
  bool bare_root = false;
  // With bare_root: the host's /proc is mounted as well.
  bool bare_root_proc = false;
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

  // Everything the child has written to standard output and error so far.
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
