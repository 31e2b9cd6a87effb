// Read cursor over a StereoBuffer; 16-bit values are big-endian. Reads at the end
// return -1; every read stays inside the viewed bytes.
#pragma once

#include <cstdint>
#include <mutex>

#include "StereoBuffer.h"

namespace stereo {

class BufferTypeInputStream {
public:
    // Throws std::invalid_argument for an empty source, or one larger than the signed
    // 32-bit positions of the stream can address.
    explicit BufferTypeInputStream(const StereoBuffer& source);
    virtual ~BufferTypeInputStream() = default;
    BufferTypeInputStream(const BufferTypeInputStream&) = delete;
    BufferTypeInputStream& operator=(const BufferTypeInputStream&) = delete;

    // The next byte (0..255), or -1 at the end.
    int read();
    // Copies up to `length` bytes into a new arena buffer `out`; returns the count,
    // 0 when `length` is 0, -1 at the end or for a negative offset or length.
    int read(StereoBuffer& out, int offset, int length);
    // Fills the start of `target` with up to its size in bytes; returns the count or -1.
    int read(StereoBuffer& target);
    // Points `out` at up to `length` bytes of the source at the read position, without
    // copying them (the view lives as long as the source); returns the count, 0 when
    // `length` is 0, -1 at the end or for a negative length.
    int readView(StereoBuffer& out, int length);
    int getFilePointer();
    // Moves to `offset`; throws std::invalid_argument unless 0 <= offset < count.
    void seek(long offset);
    // Moves forward by up to `n` bytes, never past the end; returns the distance moved.
    long skip(long n);
    // Two bytes, high first; -1 when either is missing.
    int readUnsignedShort();

    int32_t count() const { return mCount; }

private:
    std::mutex mLock;
    uint8_t* mBuffer;
    int32_t mCount;
    int32_t mPosition = 0;
};

}  // namespace stereo
