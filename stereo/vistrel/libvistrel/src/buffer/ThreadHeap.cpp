#include "buffer/ThreadHeap.h"

#include <cstdlib>  // defines __GLIBC__ with the C library's headers

#ifdef __GLIBC__
#include <dlfcn.h>
#include <fcntl.h>
#include <gnu/lib-names.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>
#endif

namespace stereo {

#ifdef __GLIBC__

namespace {

// glibc maps apart only blocks at or above its mmap threshold, which is never below
// 128 KiB unless the app sets it lower: a block of this size comes from a heap.
constexpr size_t kBlock = (size_t(128) << 10) - 64;
// At most two thread heaps' worth (64 MB each) is taken at once.
constexpr size_t kMostBlocks = 1024;

// A mapping of private memory of no file, readable and writable: where the thread heaps
// lie (the main heap is named).
struct Mapping {
    uintptr_t start, end;
};

// The process's mappings of anonymous memory, from the kernel; empty when they cannot be
// read. Read a line at a time, so that no large block is allocated for them.
std::vector<Mapping> anonymousMappings() {
    std::vector<Mapping> found;
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return found;
    char text[8192];
    size_t held = 0;
    for (;;) {
        const ssize_t n = read(fd, text + held, sizeof text - 1 - held);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        held += size_t(n);
        text[held] = '\0';
        char* line = text;
        for (char* newline; (newline = strchr(line, '\n')) != nullptr; line = newline + 1) {
            *newline = '\0';
            // start-end perms offset dev inode [path]
            unsigned long long start = 0, end = 0, offset = 0, inode = 0;
            char perms[8] = {}, device[32] = {};
            int consumed = 0;
            if (sscanf(line, "%llx-%llx %7s %llx %31s %llu %n", &start, &end, perms, &offset, device, &inode,
                       &consumed) >= 6 &&
                line[consumed] == '\0' && inode == 0 && perms[0] == 'r' && perms[1] == 'w')
                found.push_back({uintptr_t(start), uintptr_t(end)});
        }
        held = size_t(text + held - line);
        memmove(text, line, held);
        if (held == sizeof text - 1) held = 0;  // a line longer than any the kernel writes
    }
    close(fd);
    return found;
}

const Mapping* mappingOf(const std::vector<Mapping>& maps, const void* address) {
    const auto a = reinterpret_cast<uintptr_t>(address);
    for (const Mapping& m : maps)
        if (a >= m.start && a < m.end) return &m;
    return nullptr;
}

// Whether the process's blocks are glibc's: whether the C library's own malloc_usable_size()
// is the process's. An allocator that replaces glibc's (another one, a sanitizer's, a
// checker's) brings its own; a wrapper that counts calls and hands them on to glibc,
// as a profiler's may, does not. The walk is safe with any allocator (it discards only
// pages of blocks it owns), but of use only with glibc's heaps.
bool glibcAllocates() {
    static const bool glibc = [] {
        void* libc = dlopen(LIBC_SO, RTLD_LAZY | RTLD_NOLOAD);
        if (libc == nullptr) return false;
        void* own = dlsym(libc, "malloc_usable_size");
        dlclose(libc);
        return own != nullptr && dlsym(RTLD_DEFAULT, "malloc_usable_size") == own;
    }();
    return glibc;
}

// Takes the free memory of the calling thread's heap, block by block, until a block lies
// outside the thread heaps as they were mapped before (the heap grew, or the thread uses
// the main heap, which malloc_trim() trims), discards the pages that lie wholly within
// the blocks taken before it, and frees them all. The pages that hold the allocator's
// headers between the blocks stay: another thread that frees a block next to one of
// these reads the header after it, at any moment.
void giveBackTop() {
    const std::vector<Mapping> maps = anonymousMappings();
    std::vector<uint8_t*> taken;
    taken.reserve(kMostBlocks);
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    while (taken.size() < kMostBlocks) {
        auto* block = static_cast<uint8_t*>(malloc(kBlock));
        if (block == nullptr) break;
        taken.push_back(block);
        const auto at = reinterpret_cast<uintptr_t>(block);
        const Mapping* m = mappingOf(maps, block);
        if (m == nullptr || at + kBlock > m->end) break;
        const uintptr_t start = (at + page - 1) & ~(page - 1), end = (at + kBlock) & ~(page - 1);
        madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
    }
    for (size_t i = taken.size(); i-- > 0;) free(taken[i]);
}

}  // namespace

void ThreadHeap::giveBackFree() noexcept {
    if (!glibcAllocates()) return;
    try {
        giveBackTop();
    } catch (...) {
        // No memory for the walk's lists (nothing was taken yet): the heaps' free blocks
        // still go back.
    }
    malloc_trim(0);
}

#else

void ThreadHeap::giveBackFree() noexcept {}

#endif

}  // namespace stereo
