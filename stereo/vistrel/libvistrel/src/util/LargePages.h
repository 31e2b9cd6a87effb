// Large buffers are written once from start to end. Aligned to huge pages and backed by
// them where the system offers them on request, they cost a few page faults instead of
// one per 4 KiB; elsewhere the advice is ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace stereo {

class LargePages {
public:
    static constexpr size_t HUGE_PAGE = 2u << 20;

    // `size` bytes (not cleared) aligned to a huge page, advised to use huge pages.
    static uint8_t* allocate(size_t size);
    // Frees what allocate() gave.
    static void release(uint8_t* data) noexcept;
};

}  // namespace stereo
