// Growable byte sink; 16-bit values are written big-endian. Its contents end up in an
// arena buffer through toBuffer(). Two fixed forms serve output whose size is worked
// out first: a stream that only counts the bytes written to it, and a stream that
// writes straight into a buffer of that size.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "StereoBuffer.h"

namespace stereo {

class BufferTypeOutputStream {
public:
    BufferTypeOutputStream();
    explicit BufferTypeOutputStream(int size);
    struct Measure {};
    // Counts the bytes written; keeps none of them.
    explicit BufferTypeOutputStream(Measure);
    // Writes into `target`'s bytes; a write past its end throws std::length_error.
    explicit BufferTypeOutputStream(const StereoBuffer& target);
    virtual ~BufferTypeOutputStream() = default;
    BufferTypeOutputStream(const BufferTypeOutputStream&) = delete;
    BufferTypeOutputStream& operator=(const BufferTypeOutputStream&) = delete;

    // Appends the low 8 bits of `b`.
    void write(int b);
    // Appends all bytes of `data`; nothing for an empty view.
    void write(const StereoBuffer& data);
    void write(const uint8_t* data, uint32_t length);
    void writeShort(int v);
    void reset();
    int size();
    // `out` receives a copy of the written bytes in a new arena buffer.
    void toBuffer(StereoBuffer& out);
    // Grows to max(2 x capacity, min) when the capacity is below `min`.
    void ensureCapacity(int min);
    // Grows to max(2 x capacity, min).
    void grow(int min);
    int capacity() const { return mCapacity; }
    // True for a stream that only counts.
    bool measuring() const { return mFixed && mTarget == nullptr; }

private:
    void append(const uint8_t* data, uint32_t length);
    void resize(int64_t capacity);

    std::mutex mLock;
    // Storage of mCapacity bytes; only the first mCount are ever read. Room beyond them
    // is not cleared, so that reserving a large capacity costs no page touches.
    std::unique_ptr<uint8_t[]> mBuffer;
    uint8_t* mTarget = nullptr;  // the caller's storage of a fixed stream
    bool mFixed = false;         // cannot grow: measuring (no storage) or writing to mTarget
    int32_t mCapacity = 0;
    int32_t mCount = 0;
};

}  // namespace stereo
