// Whether this process runs under host_failing_access (device_libc/failing_access_shim.c,
// which the *.failing_access tests preload): the first open for writing of each file
// named "access-fails*" fails with EIO.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace hostplatform {
namespace testing {

// Asks with a file "access-fails-probe" made in `folder` and removed again.
inline bool failingWriteCheckPreloaded(const std::string& folder) {
    const std::string probe = folder + "/access-fails-probe";
    int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    close(fd);
    errno = 0;
    fd = open(probe.c_str(), O_WRONLY | O_CLOEXEC);
    const bool fails = fd < 0 && errno == EIO;
    if (fd >= 0) close(fd);
    unlink(probe.c_str());
    return fails;
}

}  // namespace testing
}  // namespace hostplatform
