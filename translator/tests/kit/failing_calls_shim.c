/* Preloaded into ostrel by the output tests (LD_PRELOAD): the first call of each function
 * listed in OSTREL_FAILING_CALLS fails with the error given there, as a file system or a
 * full disk may fail it; every other call is answered by the kernel. The list is
 * "call:ERROR[,call:ERROR...]", a call one of
 *   renameat   (the rename of a temporary over its output)
 *   linkat     (the link that names an unnamed file: a temporary, or a new output)
 *   fallocate  (the room taken for an output written in place)
 *   close      (counted only for descriptors open for writing on a regular file that
 *               has no name, an unnamed temporary: the close that ends its write)
 * and ERROR one of EIO, ENOSPC, EDQUOT, EACCES, EPERM, EBUSY. The call fails without
 * being made, but for close, which closes the descriptor and then reports the error (as
 * the kernel does for a close whose write-back failed).
 *
 * OSTREL_PAUSE_BEFORE="call:NOTIFY:RESUME" holds the program at the first call of `call`
 * (renameat, linkat, fallocate, or flock: the first lock of a file, an output's turn
 * where no temporary is made), before the call is made: a byte is written to descriptor NOTIFY,
 * then the call waits until descriptor RESUME gives a byte or its end. A test acts on the
 * folder or sends a signal there, at a point of the run it knows. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

enum { kRenameat, kLinkat, kFallocate, kClose, kFlock, kCalls };
static const char* const kNames[kCalls] = {"renameat", "linkat", "fallocate", "close", "flock"};
static const struct {
    const char* name;
    int error;
} kErrors[] = {{"EIO", EIO},     {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT},
               {"EACCES", EACCES}, {"EPERM", EPERM},   {"EBUSY", EBUSY}};

/* The error each call fails with (0: none), and whether it failed already. */
static int errors[kCalls];
static atomic_int spent[kCalls];

/* The call to hold the program at (-1: none), the descriptors of OSTREL_PAUSE_BEFORE, and
 * whether it was held already. */
static int pauseCall = -1, notifyFd = -1, resumeFd = -1;
static atomic_int paused;

static int callNamed(const char* name, size_t length) {
    for (int call = 0; call < kCalls; ++call)
        if (strlen(kNames[call]) == length && strncmp(kNames[call], name, length) == 0) return call;
    return -1;
}

__attribute__((constructor)) static void readList(void) {
    const char* list = getenv("OSTREL_FAILING_CALLS");
    for (const char* p = list; p != NULL && *p != '\0';) {
        const char* end = strchr(p, ',');
        const size_t length = end != NULL ? (size_t)(end - p) : strlen(p);
        const char* colon = memchr(p, ':', length);
        if (colon != NULL) {
            const size_t nameLength = (size_t)(colon - p), errorLength = length - nameLength - 1;
            const int call = callNamed(p, nameLength);
            for (size_t e = 0; call >= 0 && e < sizeof kErrors / sizeof kErrors[0]; ++e)
                if (strlen(kErrors[e].name) == errorLength && strncmp(kErrors[e].name, colon + 1, errorLength) == 0)
                    errors[call] = kErrors[e].error;
        }
        p = end != NULL ? end + 1 : p + length;
    }
    const char* pause = getenv("OSTREL_PAUSE_BEFORE");
    const char* colon = pause != NULL ? strchr(pause, ':') : NULL;
    if (colon != NULL && sscanf(colon, ":%d:%d", &notifyFd, &resumeFd) == 2)
        pauseCall = callNamed(pause, (size_t)(colon - pause));
}

/* Holds the program before the first call of `call` where OSTREL_PAUSE_BEFORE names it. */
static void pauseBefore(int call) {
    int expected = 0;
    if (call != pauseCall || !atomic_compare_exchange_strong(&paused, &expected, 1)) return;
    const char held = 'p';
    if (syscall(SYS_write, notifyFd, &held, 1) != 1) return;
    char resume;
    while (syscall(SYS_read, resumeFd, &resume, 1) < 0 && errno == EINTR) {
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
    pauseBefore(kRenameat);
    const int error = failsNow(kRenameat);
    return error != 0 ? fail(error) : (int)syscall(SYS_renameat, oldDir, oldPath, newDir, newPath);
}

int linkat(int oldDir, const char* oldPath, int newDir, const char* newPath, int flags) {
    pauseBefore(kLinkat);
    const int error = failsNow(kLinkat);
    return error != 0 ? fail(error) : (int)syscall(SYS_linkat, oldDir, oldPath, newDir, newPath, flags);
}

int fallocate(int fd, int mode, off_t offset, off_t length) {
    pauseBefore(kFallocate);
    const int error = failsNow(kFallocate);
    return error != 0 ? fail(error) : (int)syscall(SYS_fallocate, fd, mode, offset, length);
}

int fallocate64(int fd, int mode, off_t offset, off_t length) { return fallocate(fd, mode, offset, length); }

int flock(int fd, int operation) {
    pauseBefore(kFlock);
    return (int)syscall(SYS_flock, fd, operation);
}

int close(int fd) {
    struct stat st;
    const int flags = errors[kClose] != 0 ? fcntl(fd, F_GETFL) : -1;
    const int unnamedTemporary = flags >= 0 && (flags & O_ACCMODE) != O_RDONLY && fstat(fd, &st) == 0 &&
                                 S_ISREG(st.st_mode) && st.st_nlink == 0;
    const int result = (int)syscall(SYS_close, fd);
    const int error = unnamedTemporary ? failsNow(kClose) : 0;
    return error != 0 ? fail(error) : result;
}
