#include "tests/support/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <stdexcept>
#include <thread>
#include <utility>

namespace velk::testing {

namespace {

// The test's environment with `changes` made: "NAME=value" adds or
// replaces, a bare "NAME" removes.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& changes) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  for (const std::string& change : changes) {
    // The prefix keeps its '=', so a change to "TZ" matches "TZ=UTC" but not "TZDIR=/x". Old
    // entries are erased before the new one is added, so the last change to a name wins.
    const bool removes = change.find('=') == std::string::npos;
    const std::string prefix = removes ? change + '=' : change.substr(0, change.find('=') + 1);
    std::erase_if(environment, [&](const std::string& entry) { return entry.starts_with(prefix); });
    if (!removes) environment.push_back(change);
  }
  return environment;
}

// The pointers borrow the strings' own storage: texts must outlive the result and stay unmodified
// until exec. The closing null is the end mark that execve needs.
std::vector<char*> NullTerminated(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// Fills descriptor fd, a pipe, to the brim.
void FillPipe(int fd) {
  // Non-blocking mode makes a write to a full pipe fail instead of hanging here. The flag belongs
  // to the open pipe end, which duplicated descriptors share, so the old flags are put back for
  // the program that is started.
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  static const char kFill[4096] = {};
  while (::write(fd, kFill, sizeof kFill) > 0) {
  }
  // A 4096-byte write is refused as soon as less than that is free; single bytes then use up the
  // remainder.
  while (::write(fd, kFill, 1) > 0) {
  }
  ::fcntl(fd, F_SETFL, flags);
}

struct BindMount {
  std::string source;
  std::string target;
};

// Prepares root for a private namespace: links like the host's /bin, and the
// empty folders on which the host's folders are mounted.
std::vector<BindMount> PrepareRoot(const std::string& root, const std::string& directory, bool bare, bool bare_proc) {
  namespace fs = std::filesystem;
  std::vector<BindMount> binds;
  // A bare root gets nothing of the host's but the working folder, and
  // /proc when asked.
  std::vector<const char*> tops;
  if (!bare) tops = {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32", "/usr", "/etc", "/dev", "/proc"};
  if (bare && bare_proc) tops = {"/proc"};
  for (const char* top : tops) {
    const fs::path host(top);
    const fs::path inside = root + top;
    // Links are tested first because is_directory follows them. A link already present in the root
    // is kept, so a root can be prepared again, and a host path that does not exist is skipped.
    if (fs::is_symlink(host)) {
      if (!fs::is_symlink(inside)) fs::create_symlink(fs::read_symlink(host), inside);
    } else if (fs::is_directory(host)) {
      fs::create_directories(inside);
      binds.push_back({top, inside});
    }
  }
  if (!directory.empty()) {
    // The folder keeps its own path inside the root: root "/tmp/r" and directory "/tmp/w" give the
    // mount point "/tmp/r/tmp/w".
    fs::create_directories(root + directory);
    binds.push_back({directory, root + directory});
  }
  return binds;
}

// In the child: the private namespace and the change of root. Mounts made
// after the first step stay out of the host's namespace.
bool EnterRoot(const std::string& root, const std::vector<BindMount>& binds) {
  // A new namespace alone is not enough: its copied mounts may still propagate to the host's, so
  // the whole tree is made private before anything is mounted.
  if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  for (const BindMount& bind : binds) {
    // MS_REC brings along file systems mounted below the source, which a plain bind would leave
    // out.
    if (::mount(bind.source.c_str(), bind.target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) return false;
  }
  return ::chroot(root.c_str()) == 0;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ChildOptions& options) {
  // Everything that may allocate or take a lock happens here, before the
  // fork: the child of a threaded process may only make async-signal-safe
  // calls until exec.
  const std::vector<std::string> environment = ChildEnvironment(options.environment);
  const std::vector<char*> args = NullTerminated(argv);
  const std::vector<char*> envp = NullTerminated(environment);
  const std::vector<BindMount> binds =
      options.root.empty() ? std::vector<BindMount>()
                           : PrepareRoot(options.root, options.directory, options.bare_root, options.bare_root_proc);
  gid_t group = 0;
  if (options.user) {
    const passwd* entry = ::getpwuid(*options.user);
    group = entry != nullptr ? entry->pw_gid : *options.user;
  }
  int pipe_fds[2];
  int closed_pipe[2] = {-1, -1};
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (options.standard_output == StandardOutput::kClosedPipe) {
    if (::pipe2(closed_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    ::close(closed_pipe[0]);
  }

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // The child: only async-signal-safe work until exec, then report 127.
    ::dup2(options.standard_error >= 0 ? options.standard_error : pipe_fds[1], STDERR_FILENO);
    switch (options.standard_output) {
      case StandardOutput::kCaptured:
        ::dup2(pipe_fds[1], STDOUT_FILENO);
        break;
      case StandardOutput::kClosedPipe:
        ::dup2(closed_pipe[1], STDOUT_FILENO);
        break;
      case StandardOutput::kClosed:
        ::close(STDOUT_FILENO);
        break;
    }
    if (options.fill_stdout) FillPipe(STDOUT_FILENO);
    if (options.inherited_descriptor == options.inherited_as) {
      ::fcntl(options.inherited_as, F_SETFD, 0);
    } else if (options.inherited_descriptor >= 0) {
      ::dup2(options.inherited_descriptor, options.inherited_as);
    }
    if (options.close_standard_input) ::close(STDIN_FILENO);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // The faults are real only with the default actions in place.
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGXFSZ, SIG_DFL);
    if (!options.root.empty() && !EnterRoot(options.root, binds)) ::_exit(127);
    if (!options.directory.empty() && ::chdir(options.directory.c_str()) != 0) ::_exit(127);
    if (options.remove_directory && ::rmdir(options.directory.c_str()) != 0) ::_exit(127);
    for (const auto& [resource, value] :
         {std::pair{RLIMIT_NOFILE, options.open_files}, std::pair{RLIMIT_FSIZE, options.file_size},
          std::pair{RLIMIT_SIGPENDING, options.pending_signals}, std::pair{RLIMIT_NPROC, options.processes}}) {
      if (!value) continue;
      const rlimit limit{static_cast<rlim_t>(*value), static_cast<rlim_t>(*value)};
      if (::setrlimit(resource, &limit) != 0) ::_exit(127);
    }
    if (options.user) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(*options.user) != 0) ::_exit(127);
    }
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  if (closed_pipe[1] >= 0) ::close(closed_pipe[1]);
  stdout_fd_ = pipe_fds[0];
  ::fcntl(stdout_fd_, F_SETFL, O_NONBLOCK);
}

ChildProcess::~ChildProcess() {
  // Once reaped, the pid may belong to another process, so it must not be signalled again.
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (stdout_fd_ >= 0) ::close(stdout_fd_);
}

void ChildProcess::Signal(int signal) const { ::kill(pid_, signal); }

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    // WNOHANG keeps the loop in charge of the time. The deadline is checked after this call, so a
    // zero timeout still polls once.
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      // Collects what the child left in the pipe before it ended.
      Output();
      // A child killed by SIGKILL, signal 9, gives 128 + 9 = 137. A failed set-up step or exec
      // shows up as 127.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string ChildProcess::Output() {
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(stdout_fd_, buffer, sizeof buffer);
    // Zero means that no writer is left, a negative result usually that the pipe is empty for now.
    // Both end the round, and output_ keeps the text of earlier calls.
    if (got <= 0) break;
    output_.append(buffer, static_cast<std::size_t>(got));
  }
  return output_;
}

ExclusiveLockHolder::ExclusiveLockHolder(const std::string& path) {
  int ready[2];
  int release[2];
  if (::pipe(ready) != 0 || ::pipe(release) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  // The child must close its copy of release's write end; otherwise its read below would never see
  // end of file and the destructor would wait forever.
  if (pid_ == 0) {
    ::close(release[1]);
    const int fd = ::open(path.c_str(), O_RDONLY);
    // flock waits while another process has the lock, and the constructor waits with it, since the
    // parent blocks until this answer arrives.
    const char ok = (fd >= 0 && ::flock(fd, LOCK_EX) == 0) ? 'y' : 'n';
    [[maybe_unused]] const auto sent = ::write(ready[1], &ok, 1);
    char done = 0;
    [[maybe_unused]] const auto got = ::read(release[0], &done, 1);  // until the parent closes its end
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  release_fd_ = release[1];
  char ok = 'n';
  // End of file without an answer, as when the child dies early, counts as not holding.
  holding_ = ::read(ready[0], &ok, 1) == 1 && ok == 'y';
  ::close(ready[0]);
}

// Closing comes first: it wakes the child, whose exit drops the lock. Waiting before that would
// deadlock.
ExclusiveLockHolder::~ExclusiveLockHolder() {
  ::close(release_fd_);
  ::waitpid(pid_, nullptr, 0);
}

bool WaitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!predicate()) {
    // Asked once more at the deadline, so a condition that came true during the last sleep still
    // counts.
    if (std::chrono::steady_clock::now() >= deadline) return predicate();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::optional<uid_t> UnprivilegedUser() {
  if (::geteuid() != 0) return std::nullopt;
  const passwd* entry = ::getpwnam("nobody");
  if (entry == nullptr) return std::nullopt;
  return entry->pw_uid;
}

}  // namespace velk::testing
