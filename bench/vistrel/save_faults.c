/* Preloaded into vistrel_set_title by its test (LD_PRELOAD), to meet a save at a step:
 *   VISTREL_CUT_GATE=PATH      the process's first cut of a file's length (ftruncate), the
 *                              end of an in-place write, makes PATH.reached and then waits
 *                              until PATH exists: a test starts another save meanwhile;
 *   VISTREL_FOLDER_SYNC=ERROR  every fsync of a folder fails with ERROR (EIO or EINVAL);
 *   VISTREL_TURN_BLOCKS=1      a try for a file's exclusive lock without waiting (LOCK_NB)
 *                              waits until the lock is free: a save waits for its turn for
 *                              as long as the test holds another save, however slow the
 *                              machine, instead of giving up after its bound.
 * Every other call is answered by the kernel. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static int cutReached;

int ftruncate(int fd, off_t length) {
    const char* gate = getenv("VISTREL_CUT_GATE");
    if (gate != NULL && !cutReached) {
        cutReached = 1;
        char reached[4096];
        snprintf(reached, sizeof reached, "%s.reached", gate);
        close((int)syscall(SYS_openat, AT_FDCWD, reached, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        const struct timespec pause = {0, 1000000};
        while (access(gate, F_OK) != 0) nanosleep(&pause, NULL);
    }
    return (int)syscall(SYS_ftruncate, fd, length);
}

int ftruncate64(int fd, off_t length) { return ftruncate(fd, length); }

int fsync(int fd) {
    const char* error = getenv("VISTREL_FOLDER_SYNC");
    struct stat st;
    if (error != NULL && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = strcmp(error, "EINVAL") == 0 ? EINVAL : EIO;
        return -1;
    }
    return (int)syscall(SYS_fsync, fd);
}

int flock(int fd, int operation) {
    if (getenv("VISTREL_TURN_BLOCKS") != NULL && (operation & LOCK_EX) != 0) operation &= ~LOCK_NB;
    return (int)syscall(SYS_flock, fd, operation);
}
