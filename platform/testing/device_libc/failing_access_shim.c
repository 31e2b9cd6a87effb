/* Preloaded into tests (LD_PRELOAD): access() fails with EIO for a file whose name
 * starts with "access-fails", as a rights check may fail for a reason that says nothing
 * about the rights. Every other call is answered by the kernel. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

__attribute__((visibility("default"))) int access(const char* path, int mode) {
    const char* slash = strrchr(path, '/');
    if (strncmp(slash != NULL ? slash + 1 : path, "access-fails", 12) == 0) {
        errno = EIO;
        return -1;
    }
    return (int)syscall(SYS_faccessat, AT_FDCWD, path, mode);
}
