/* Preloaded into tests (LD_PRELOAD): in a process, the first open() for writing, without
 * O_CREAT, of each existing file whose name starts with "access-fails" fails with EIO,
 * as the check whether a file may be written (an open for writing, closed at once) may
 * fail for a passing reason that says nothing about the rights. Later opens of the same
 * path, opens that create and every other call are answered by the kernel. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

/* The files whose first open has failed, by a hash of their identity. */
static uint64_t failed[256];
static unsigned failedCount;
static pthread_mutex_t failedLock = PTHREAD_MUTEX_INITIALIZER;

/* A file by its device, inode and change time: the same however it is named, another
 * for a file that takes the inode of one removed. */
static uint64_t hashOf(const struct stat* st) {
    const uint64_t parts[] = {st->st_dev, st->st_ino, (uint64_t)st->st_ctim.tv_sec, (uint64_t)st->st_ctim.tv_nsec};
    uint64_t hash = 14695981039346656037ull; /* FNV-1a */
    for (unsigned i = 0; i < sizeof parts / sizeof parts[0]; ++i)
        for (unsigned b = 0; b < 8; ++b) hash = (hash ^ ((parts[i] >> (8 * b)) & 0xff)) * 1099511628211ull;
    return hash;
}

/* True when this open of `path` in `dir` is the one to fail. */
static int failsNow(int dir, const char* path, int flags) {
    const char* slash = strrchr(path, '/');
    struct stat st;
    if ((flags & O_ACCMODE) == O_RDONLY || (flags & O_CREAT) != 0 || (flags & O_PATH) != 0 ||
        strncmp(slash != NULL ? slash + 1 : path, "access-fails", 12) != 0 ||
        fstatat(dir, path, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return 0;
    const uint64_t hash = hashOf(&st);
    int fails = 1;
    pthread_mutex_lock(&failedLock);
    for (unsigned i = 0; i < failedCount && fails; ++i) fails = failed[i] != hash;
    if (fails && failedCount < sizeof failed / sizeof failed[0])
        failed[failedCount++] = hash;
    else
        fails = 0; /* already failed once, or no room to remember it (it would fail for good) */
    pthread_mutex_unlock(&failedLock);
    return fails;
}

static int openFile(int dir, const char* path, int flags, va_list args) {
    const mode_t mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
    if (failsNow(dir, path, flags)) {
        errno = EIO;
        return -1;
    }
    return (int)syscall(SYS_openat, dir, path, flags, mode);
}

#include "open_calls.h"
