/* Checks, under the preloaded faccessat shim, that the shim is the faccessat this
 * process calls and that it behaves as the device's: flags are refused with EINVAL, the
 * call without flags and access() answer as the kernel does. Exit 0 when all hold. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

static int failures;

static void expect(int ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "faccessat shim: %s\n", what);
        ++failures;
    }
}

int main(void) {
    errno = 0;
    expect(faccessat(AT_FDCWD, "/", F_OK, AT_EACCESS) == -1 && errno == EINVAL,
           "AT_EACCESS is not refused with EINVAL");
    errno = 0;
    expect(faccessat(AT_FDCWD, "/", F_OK, AT_SYMLINK_NOFOLLOW) == -1 && errno == EINVAL,
           "AT_SYMLINK_NOFOLLOW is not refused with EINVAL");
    expect(faccessat(AT_FDCWD, "/", F_OK, 0) == 0, "a call without flags fails");
    errno = 0;
    expect(faccessat(AT_FDCWD, "/no/such/file", F_OK, 0) == -1 && errno == ENOENT, "a missing file is not ENOENT");
    expect(access("/", F_OK) == 0, "access() fails");
    return failures == 0 ? 0 : 1;
}
