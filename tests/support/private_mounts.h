// Mounts that only the test process and its children see: the process enters
// a mount namespace of its own, and what it mounts there never reaches the
// host's, and is gone when it ends. Each end-to-end case runs in a process of
// its own, so no other case sees them either.
#pragma once

#include <string>

namespace velk::testing {

// Moves the calling process into a mount namespace of its own, once; every
// later call answers as the first did. False where none can be made (the
// process lacks the privilege): the caller skips, saying so.
bool EnterPrivateMountNamespace();

// A mount on target, taken down when destroyed. Call
// EnterPrivateMountNamespace first.
class PrivateMount {
 public:
  // A fresh, empty tmpfs on the folder target.
  static PrivateMount Tmpfs(const std::string& target);
  // The file or folder source, seen at target as well (a bind mount).
  static PrivateMount Bind(const std::string& source, const std::string& target);

  PrivateMount(PrivateMount&& other) noexcept : target_(std::move(other.target_)) { other.target_.clear(); }
  PrivateMount(const PrivateMount&) = delete;
  PrivateMount& operator=(const PrivateMount&) = delete;
  PrivateMount& operator=(PrivateMount&&) = delete;
  ~PrivateMount();

 private:
  explicit PrivateMount(std::string target) : target_(std::move(target)) {}
  std::string target_;
};

}  // namespace velk::testing
