// Whether a folder takes unnamed temporary files (O_TMPFILE) and links them under a name
// later: not on some file systems, nor where a security module refuses the link, nor
// under host_no_tmpfile (device_libc/no_tmpfile_shim.c, which the *.no_tmpfile tests
// preload). A writer there makes its temporary files under a name.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace hostplatform {
namespace testing {

// Asks with a file "unnamed-probe" linked in `folder` and removed again.
inline bool unnamedTemporariesAvailable(const std::string& folder) {
    const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string self = "/proc/self/fd/" + std::to_string(fd), probe = folder + "/unnamed-probe";
    const bool linked = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, probe.c_str(), AT_SYMLINK_FOLLOW) == 0;
    if (linked) unlink(probe.c_str());
    close(fd);
    return linked;
}

}  // namespace testing
}  // namespace hostplatform
