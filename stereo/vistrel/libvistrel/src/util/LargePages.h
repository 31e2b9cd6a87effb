// Large buffers are written once from start to end. Aligned to huge pages and backed by
// them where the system offers them on request, they cost a few page faults instead of
// one per 4 KiB; elsewhere the advice is ignored. The memory is mapped from the system
// and unmapped when released, so that it leaves the process at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace stereo {

class LargePages {
public:
    static constexpr size_t HUGE_PAGE = 2u << 20;

    // `size` bytes (zero until written) aligned to a huge page, advised to use huge
    // pages. Throws std::bad_alloc when the system has no memory left.
    static uint8_t* allocate(size_t size);
    // Unmaps what allocate() gave for the same `size`.
    static void release(uint8_t* data, size_t size) noexcept;
};

}  // namespace stereo
