/* Preloaded into tests (LD_PRELOAD) to give them the device C library's faccessat: it
 * takes no flags, and any flag (AT_EACCESS, AT_SYMLINK_NOFOLLOW) fails with EINVAL. The
 * host's C library honours them, so a call that can never succeed on the device would
 * pass every test here. Without flags the kernel answers, as on either library. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

__attribute__((visibility("default"))) int faccessat(int dirfd, const char* path, int mode, int flags) {
    if (flags != 0) {
        errno = EINVAL;
        return -1;
    }
    return (int)syscall(SYS_faccessat, dirfd, path, mode);
}
