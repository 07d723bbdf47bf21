/*
 * Puts the calling process into its own mount namespace and ties each mount made there to an
 * object whose destructor detaches it.
 */
#include "tests/support/private_mounts.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <stdexcept>

#include "velk/rtl/system_error.h"

namespace velk::testing {

// The static result is computed on the first call only; if unshare fails, && skips the mount call,
// so the host's "/" keeps its propagation.
bool EnterPrivateMountNamespace() {
  // Mount events below "/" must not travel back to the host's namespace,
  // whatever the host's propagation.
  static const bool entered =
      ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return entered;
}

PrivateMount PrivateMount::Tmpfs(const std::string& target) {
  if (::mount("tmpfs", target.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) {
    throw std::runtime_error("tmpfs on " + target + ": " + rtl::SysErrorMessage(errno));
  }
  return PrivateMount(target);
}

// Without MS_REC, mounts that lie below source do not show up under target.
PrivateMount PrivateMount::Bind(const std::string& source, const std::string& target) {
  if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    throw std::runtime_error("bind " + source + " on " + target + ": " + rtl::SysErrorMessage(errno));
  }
  return PrivateMount(target);
}

PrivateMount::~PrivateMount() {
  // A moved-from object has an empty target_, so only the last holder unmounts; MNT_DETACH works
  // even while files there are still open.
  if (!target_.empty()) ::umount2(target_.c_str(), MNT_DETACH);
}

}  // namespace velk::testing
