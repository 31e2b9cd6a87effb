#include "util/LargePages.h"

#include <sys/mman.h>

namespace stereo {

uint8_t* LargePages::allocate(size_t size) {
    auto* data = static_cast<uint8_t*>(::operator new[](size > 0 ? size : 1, std::align_val_t(HUGE_PAGE)));
#ifdef MADV_HUGEPAGE
    const size_t whole = size & ~(HUGE_PAGE - 1);
    if (whole > 0) madvise(data, whole, MADV_HUGEPAGE);  // advice only: failure changes nothing
#endif
    return data;
}

void LargePages::release(uint8_t* data) noexcept { ::operator delete[](data, std::align_val_t(HUGE_PAGE)); }

}  // namespace stereo
