/* The open calls a preloaded shim takes over: open, open64, openat and openat64, each
 * handed to the shim's own
 *     static int openFile(int dir, const char* path, int flags, va_list args);
 * which reads the mode from `args` where the flags need one. Included once, after it. */
#include <fcntl.h>
#include <stdarg.h>

#define SHIM_OPEN(name)                                                                 \
    __attribute__((visibility("default"))) int name(const char* path, int flags, ...) { \
        va_list args;                                                                   \
        va_start(args, flags);                                                          \
        const int fd = openFile(AT_FDCWD, path, flags, args);                           \
        va_end(args);                                                                   \
        return fd;                                                                      \
    }
#define SHIM_OPENAT(name)                                                                        \
    __attribute__((visibility("default"))) int name(int dir, const char* path, int flags, ...) { \
        va_list args;                                                                            \
        va_start(args, flags);                                                                   \
        const int fd = openFile(dir, path, flags, args);                                         \
        va_end(args);                                                                            \
        return fd;                                                                               \
    }

SHIM_OPEN(open)
SHIM_OPEN(open64)
SHIM_OPENAT(openat)
SHIM_OPENAT(openat64)
