/* The C library's allocation functions, wrapped so that every block is counted by its
 * usable size when made and when freed (see heap_counter.h). Each function the C library
 * offers for making or freeing a block is wrapped, so that no block is counted one way
 * only; the work is done by the C library's own allocator. So are mmap() and munmap(),
 * through which the library's arena takes its memory from the system and gives it back:
 * anonymous memory counts by its length when mapped, and every range when unmapped (the
 * C library's own mappings, for large blocks and thread stacks, do not come through
 * them). */
#define _GNU_SOURCE
#include "heap_counter.h"

#include <errno.h>
#include <malloc.h>
#include <stdatomic.h>
#include <stdbool.h>
#include <stdint.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* block, size_t size);
extern void* __libc_memalign(size_t alignment, size_t size);
extern void __libc_free(void* block);

static atomic_bool counting;
static atomic_llong balance;
static atomic_llong highest;

static void add(long long bytes) {
    const long long now = atomic_fetch_add_explicit(&balance, bytes, memory_order_relaxed) + bytes;
    long long seen = atomic_load_explicit(&highest, memory_order_relaxed);
    while (now > seen &&
           !atomic_compare_exchange_weak_explicit(&highest, &seen, now, memory_order_relaxed, memory_order_relaxed)) {
    }
}

static void* made(void* block) {
    if (block != NULL && atomic_load_explicit(&counting, memory_order_relaxed))
        add((long long)malloc_usable_size(block));
    return block;
}

static void freed(void* block) {
    if (block != NULL && atomic_load_explicit(&counting, memory_order_relaxed))
        add(-(long long)malloc_usable_size(block));
}

void* malloc(size_t size) { return made(__libc_malloc(size)); }

void* calloc(size_t count, size_t size) { return made(__libc_calloc(count, size)); }

void free(void* block) {
    freed(block);
    __libc_free(block);
}

void* realloc(void* block, size_t size) {
    const size_t old = block != NULL ? malloc_usable_size(block) : 0;
    void* moved = __libc_realloc(block, size);
    if (block != NULL && (moved != NULL || size == 0) && atomic_load_explicit(&counting, memory_order_relaxed))
        add(-(long long)old);  /* the old block is gone (or became the new one) */
    return made(moved);
}

void* reallocarray(void* block, size_t count, size_t size) {
    if (size != 0 && count > SIZE_MAX / size) {
        errno = ENOMEM;
        return NULL;
    }
    return realloc(block, count * size);
}

void* memalign(size_t alignment, size_t size) { return made(__libc_memalign(alignment, size)); }

void* aligned_alloc(size_t alignment, size_t size) { return made(__libc_memalign(alignment, size)); }

int posix_memalign(void** out, size_t alignment, size_t size) {
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* block = made(__libc_memalign(alignment, size));
    if (block == NULL) return ENOMEM;
    *out = block;
    return 0;
}

void* valloc(size_t size) { return made(__libc_memalign((size_t)sysconf(_SC_PAGESIZE), size)); }

void* pvalloc(size_t size) {
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    return made(__libc_memalign(page, (size + page - 1) & ~(page - 1)));
}

void heapCounterStart(void) {
    atomic_store(&balance, 0);
    atomic_store(&highest, 0);
    atomic_store(&counting, true);
}

void heapCounterStop(void) { atomic_store(&counting, false); }

long long heapCounterBalance(void) { return atomic_load(&balance); }

long long heapCounterPeak(void) { return atomic_load(&highest); }

static long long pages(size_t length) {
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    return (long long)((length + page - 1) / page * page);
}

void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
    void* mapped = (void*)syscall(SYS_mmap, address, length, protection, flags, fd, offset);
    if (mapped != MAP_FAILED && (flags & MAP_ANONYMOUS) != 0 && atomic_load_explicit(&counting, memory_order_relaxed))
        add(pages(length));
    return mapped;
}

int munmap(void* address, size_t length) {
    const int status = (int)syscall(SYS_munmap, address, length);
    if (status == 0 && atomic_load_explicit(&counting, memory_order_relaxed)) add(-pages(length));
    return status;
}
