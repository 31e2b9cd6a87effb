/* Preloaded into tests (LD_PRELOAD): every open of an unnamed temporary file (O_TMPFILE)
 * fails with EOPNOTSUPP, as on a file system that has none; a writer must then make its
 * temporary file under a name. Every other open is answered by the kernel. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/syscall.h>
#include <unistd.h>

static int openFile(int dir, const char* path, int flags, va_list args) {
    const int unnamed = (flags & O_TMPFILE) == O_TMPFILE;
    const mode_t mode = (flags & O_CREAT) != 0 || unnamed ? va_arg(args, mode_t) : 0;
    if (unnamed) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return (int)syscall(SYS_openat, dir, path, flags, mode);
}

#include "open_calls.h"
