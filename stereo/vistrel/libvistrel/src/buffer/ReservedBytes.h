// Bytes that the library holds for a while and then drops (the input of a rewrite, a
// value on its way to the toolkit), taken from the reserve (see
// ArenaReserve.h) rather than from the C library's heap: freeing a block of 128 KiB or
// more there would raise the heap's thresholds for the whole process, so that every
// thread heap keeps tens of megabytes (see ThreadHeap.h). Not cleared.
#pragma once

#include <cstddef>
#include <cstdint>

namespace stereo {

class ReservedBytes {
public:
    ReservedBytes() = default;
    // `size` bytes; throws std::bad_alloc when the system has no memory left.
    explicit ReservedBytes(size_t size);
    ~ReservedBytes();
    ReservedBytes(ReservedBytes&& other) noexcept;
    ReservedBytes& operator=(ReservedBytes&& other) noexcept;
    ReservedBytes(const ReservedBytes&) = delete;
    ReservedBytes& operator=(const ReservedBytes&) = delete;

    uint8_t* data() const { return mData; }
    size_t size() const { return mSize; }

private:
    uint8_t* mData = nullptr;
    size_t mSize = 0;
    size_t mCapacity = 0;
};

}  // namespace stereo
