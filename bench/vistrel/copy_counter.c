/* Counts the bytes a process copies in user space through memcpy, memmove and mempcpy,
 * and the bytes it reads with read(); loaded with LD_PRELOAD by vistrel_process_bench.
 * At exit it writes "copied=N read=M" to the file named by VISTREL_COPY_REPORT. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void* (*realMemcpy)(void*, const void*, size_t);
static void* (*realMemmove)(void*, const void*, size_t);
static void* (*realMempcpy)(void*, const void*, size_t);
static ssize_t (*realRead)(int, void*, size_t);
static atomic_ullong copied;
static atomic_ullong readBytes;

/* Used only while the real functions are being looked up. */
static void* byteCopy(void* d, const void* s, size_t n) {
    volatile unsigned char* to = d;
    const volatile unsigned char* from = s;
    if (to < from)
        for (size_t i = 0; i < n; ++i) to[i] = from[i];
    else
        for (size_t i = n; i > 0; --i) to[i - 1] = from[i - 1];
    return d;
}

__attribute__((constructor)) static void resolve(void) {
    realMemcpy = dlsym(RTLD_NEXT, "memcpy");
    realMemmove = dlsym(RTLD_NEXT, "memmove");
    realMempcpy = dlsym(RTLD_NEXT, "mempcpy");
    realRead = dlsym(RTLD_NEXT, "read");
}

void* memcpy(void* d, const void* s, size_t n) {
    atomic_fetch_add(&copied, n);
    return realMemcpy ? realMemcpy(d, s, n) : byteCopy(d, s, n);
}

void* memmove(void* d, const void* s, size_t n) {
    atomic_fetch_add(&copied, n);
    return realMemmove ? realMemmove(d, s, n) : byteCopy(d, s, n);
}

void* mempcpy(void* d, const void* s, size_t n) {
    atomic_fetch_add(&copied, n);
    return realMempcpy ? realMempcpy(d, s, n) : (char*)byteCopy(d, s, n) + n;
}

ssize_t read(int fd, void* buf, size_t n) {
    if (realRead == NULL) resolve();
    const ssize_t got = realRead(fd, buf, n);
    if (got > 0) atomic_fetch_add(&readBytes, (unsigned long long)got);
    return got;
}

__attribute__((destructor)) static void report(void) {
    const char* path = getenv("VISTREL_COPY_REPORT");
    if (path == NULL) return;
    FILE* f = fopen(path, "w");
    if (f == NULL) return;
    fprintf(f, "copied=%llu read=%llu\n", (unsigned long long)atomic_load(&copied),
            (unsigned long long)atomic_load(&readBytes));
    fclose(f);
}
