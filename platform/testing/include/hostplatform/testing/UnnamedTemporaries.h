// Whether a folder takes unnamed temporary files (O_TMPFILE): not on some file systems,
// nor under host_no_tmpfile (device_libc/no_tmpfile_shim.c, which the *.no_tmpfile tests
// preload). A writer there makes its temporary files under a name.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace hostplatform {
namespace testing {

inline bool unnamedTemporariesAvailable(const std::string& folder) {
    const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    close(fd);
    return true;
}

}  // namespace testing
}  // namespace hostplatform
