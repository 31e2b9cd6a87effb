// Allocation counting. Under AddressSanitizer the sanitizer's allocation hooks are
// used; otherwise the process's allocator entry points are wrapped around glibc's.
#include "alloc_counter.h"

#include <atomic>
#include <cstddef>

namespace {
std::atomic<bool> gCounting{false};
std::atomic<long> gCount{0};

inline void Note() {
    if (gCounting.load(std::memory_order_relaxed)) gCount.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

#if defined(__SANITIZE_ADDRESS__)

// Provided by the sanitizer runtime (its header is not shipped with every compiler).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));

namespace {
void OnMalloc(const volatile void*, size_t) { Note(); }
void OnFree(const volatile void*) {}
bool InstallHooks() {
    __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
    return true;
}
}  // namespace

namespace velmor_test {
void AllocCountingBegin() {
    static const bool installed = InstallHooks();
    (void)installed;
    gCount = 0;
    gCounting = true;
}
}  // namespace velmor_test

#else

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t n) {
    Note();
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t m) {
    Note();
    return __libc_calloc(n, m);
}
void* realloc(void* p, size_t n) {
    Note();
    return __libc_realloc(p, n);
}
void* memalign(size_t a, size_t n) {
    Note();
    return __libc_memalign(a, n);
}
void* aligned_alloc(size_t a, size_t n) {
    Note();
    return __libc_memalign(a, n);
}
int posix_memalign(void** out, size_t a, size_t n) {
    Note();
    void* p = __libc_memalign(a, n);
    if (p == nullptr) return 12;  // ENOMEM
    *out = p;
    return 0;
}
void free(void* p) { __libc_free(p); }
}

namespace velmor_test {
void AllocCountingBegin() {
    gCount = 0;
    gCounting = true;
}
}  // namespace velmor_test

#endif

namespace velmor_test {
long AllocCountingEnd() {
    gCounting = false;
    return gCount.load();
}
}  // namespace velmor_test
