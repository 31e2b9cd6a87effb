#include "util/LargePages.h"

#include <sys/mman.h>

namespace stereo {

namespace {

// Whole huge pages: what is mapped for `size` bytes.
size_t mappedLength(size_t size) {
    return ((size > 0 ? size : 1) + LargePages::HUGE_PAGE - 1) & ~(LargePages::HUGE_PAGE - 1);
}

}  // namespace

uint8_t* LargePages::allocate(size_t size) {
    const size_t length = mappedLength(size);
    // One huge page more than needed, so that an aligned start lies within; the rest is
    // unmapped again.
    void* mapped = mmap(nullptr, length + HUGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = (start + HUGE_PAGE - 1) & ~uintptr_t(HUGE_PAGE - 1);
    if (aligned > start) munmap(mapped, aligned - start);
    const uintptr_t end = start + length + HUGE_PAGE;
    if (end > aligned + length) munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
    auto* data = reinterpret_cast<uint8_t*>(aligned);
#ifdef MADV_HUGEPAGE
    madvise(data, length, MADV_HUGEPAGE);  // advice only: failure changes nothing
#endif
    return data;
}

void LargePages::release(uint8_t* data, size_t size) noexcept {
    if (data != nullptr) munmap(data, mappedLength(size));
}

}  // namespace stereo
