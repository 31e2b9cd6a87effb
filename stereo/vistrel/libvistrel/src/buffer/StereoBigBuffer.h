// One arena block: a byte array handed out front to back. Its memory comes from, and
// goes back to, the calling thread's ArenaReserve.
#pragma once

#include <cstddef>
#include <cstdint>

#include "StereoBuffer.h"

namespace stereo {

class StereoBigBuffer {
public:
    explicit StereoBigBuffer(uint32_t size);
    virtual ~StereoBigBuffer();
    StereoBigBuffer(const StereoBigBuffer&) = delete;
    StereoBigBuffer& operator=(const StereoBigBuffer&) = delete;

    bool isAvaliable(uint32_t size) const { return availableSize >= size; }
    // Hands out the next `size` bytes; leaves `out` alone when they do not fit.
    void allocate(uint32_t size, StereoBuffer& out);

    uint8_t* data;
    uint32_t totalSize;
    uint32_t usedSize;
    uint32_t availableSize;

private:
    size_t mCapacity = 0;  // of the memory behind `data` (see ArenaReserve), at least totalSize
};

}  // namespace stereo
