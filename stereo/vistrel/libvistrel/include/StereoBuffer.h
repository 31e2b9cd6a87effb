// A non-owning view of bytes: a pointer and a 32-bit size. Every buffer the library
// hands out is carved from the calling thread's arena (see BufferManager.h); the view
// itself never frees anything.
#pragma once

#include <cstdint>

namespace stereo {

struct StereoBuffer {
    uint8_t* data = nullptr;
    uint32_t size = 0;

    StereoBuffer() = default;
    StereoBuffer(uint8_t* d, uint32_t s) : data(d), size(s) {}

    // Empty when either the pointer or the size is zero.
    bool isEmpty() const { return data == nullptr || size == 0; }
};

}  // namespace stereo
