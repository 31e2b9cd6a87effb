/* Preloaded into ostrel by the output tests (LD_PRELOAD): the first call of each function
 * listed in OSTREL_FAILING_CALLS fails with the error given there, as a file system or a
 * full disk may fail it; every other call is answered by the kernel. The list is
 * "call:ERROR[,call:ERROR...]", a call one of
 *   renameat   (the rename of a temporary over its output)
 *   linkat     (the link that names an unnamed temporary)
 *   fallocate  (the room taken for an output written in place)
 *   close      (counted only for descriptors open for writing on a regular file that
 *               has no name, an unnamed temporary: the close that ends its write)
 * and ERROR one of EIO, ENOSPC, EDQUOT, EACCES, EPERM, EBUSY. The call fails without
 * being made, but for close, which closes the descriptor and then reports the error (as
 * the kernel does for a close whose write-back failed). */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

enum { kRenameat, kLinkat, kFallocate, kClose, kCalls };
static const char* const kNames[kCalls] = {"renameat", "linkat", "fallocate", "close"};
static const struct {
    const char* name;
    int error;
} kErrors[] = {{"EIO", EIO},     {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT},
               {"EACCES", EACCES}, {"EPERM", EPERM},   {"EBUSY", EBUSY}};

/* The error each call fails with (0: none), and whether it failed already. */
static int errors[kCalls];
static atomic_int spent[kCalls];

__attribute__((constructor)) static void readList(void) {
    const char* list = getenv("OSTREL_FAILING_CALLS");
    for (const char* p = list; p != NULL && *p != '\0';) {
        const char* end = strchr(p, ',');
        const size_t length = end != NULL ? (size_t)(end - p) : strlen(p);
        const char* colon = memchr(p, ':', length);
        if (colon != NULL) {
            const size_t nameLength = (size_t)(colon - p), errorLength = length - nameLength - 1;
            for (int call = 0; call < kCalls; ++call) {
                if (strlen(kNames[call]) != nameLength || strncmp(kNames[call], p, nameLength) != 0) continue;
                for (size_t e = 0; e < sizeof kErrors / sizeof kErrors[0]; ++e)
                    if (strlen(kErrors[e].name) == errorLength && strncmp(kErrors[e].name, colon + 1, errorLength) == 0)
                        errors[call] = kErrors[e].error;
            }
        }
        p = end != NULL ? end + 1 : p + length;
    }
}

/* The error this call fails with, once; 0 when the kernel is to answer it. */
static int failsNow(int call) {
    if (errors[call] == 0) return 0;
    int expected = 0;
    return atomic_compare_exchange_strong(&spent[call], &expected, 1) ? errors[call] : 0;
}

static int fail(int error) {
    errno = error;
    return -1;
}

int renameat(int oldDir, const char* oldPath, int newDir, const char* newPath) {
    const int error = failsNow(kRenameat);
    return error != 0 ? fail(error) : (int)syscall(SYS_renameat, oldDir, oldPath, newDir, newPath);
}

int linkat(int oldDir, const char* oldPath, int newDir, const char* newPath, int flags) {
    const int error = failsNow(kLinkat);
    return error != 0 ? fail(error) : (int)syscall(SYS_linkat, oldDir, oldPath, newDir, newPath, flags);
}

int fallocate(int fd, int mode, off_t offset, off_t length) {
    const int error = failsNow(kFallocate);
    return error != 0 ? fail(error) : (int)syscall(SYS_fallocate, fd, mode, offset, length);
}

int fallocate64(int fd, int mode, off_t offset, off_t length) { return fallocate(fd, mode, offset, length); }

int close(int fd) {
    struct stat st;
    const int flags = errors[kClose] != 0 ? fcntl(fd, F_GETFL) : -1;
    const int unnamedTemporary = flags >= 0 && (flags & O_ACCMODE) != O_RDONLY && fstat(fd, &st) == 0 &&
                                 S_ISREG(st.st_mode) && st.st_nlink == 0;
    const int result = (int)syscall(SYS_close, fd);
    const int error = unnamedTemporary ? failsNow(kClose) : 0;
    return error != 0 ? fail(error) : result;
}
