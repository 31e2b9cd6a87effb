// Reads a StereoBuffer's bytes in place, with one signed 32-bit position guarded by a mutex.
// Single-byte reads, copies into new arena buffers and zero-copy views all advance that same
// position. Each read stops at the end of the source. The end is reported as -1, and seek()
// refuses offsets outside the bytes.
#define LOG_TAG "Vistrel/BufferTypeInputStream"

#include "buffer/BufferTypeInputStream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <log/log.h>
#include <stdexcept>

#include "BufferManager.h"

namespace stereo {

BufferTypeInputStream::BufferTypeInputStream(const StereoBuffer& source)
    : mBuffer(source.data), mCount(static_cast<int32_t>(source.size)) {
    if (source.isEmpty()) {
        ALOGE("cannot use enpty buffer");
        throw std::invalid_argument("cannot use empty buffer");
    }
    // Positions and counts are int32_t, so a source above 2^31-1 bytes is refused here rather than
    // wrapping to a negative count.
    if (source.size > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
        ALOGE("cannot use buffer of %u bytes", source.size);
        throw std::invalid_argument("buffer too large");
    }
}

int BufferTypeInputStream::read() {
    std::lock_guard<std::mutex> guard(mLock);
    if (mPosition >= mCount) return -1;
    return mBuffer[mPosition++];
}

int BufferTypeInputStream::read(StereoBuffer& out, int offset, int length) {
    std::lock_guard<std::mutex> guard(mLock);
    if (offset < 0 || length < 0 || mPosition >= mCount) return -1;
    // Example: count 10, position 7, length 5 gives n = 3; the position then reaches 10 and the
    // next read returns -1.
    const int n = std::min(length, mCount - mPosition);
    if (n == 0) return 0;
    // The copy is placed in the calling thread's arena block and stays valid until that thread
    // calls BufferManager::releaseAll().
    BufferManager::createBuffer(static_cast<uint32_t>(n), out);
    memcpy(out.data, mBuffer + mPosition, static_cast<size_t>(n));
    mPosition += n;
    return n;
}

int BufferTypeInputStream::read(StereoBuffer& target) {
    std::lock_guard<std::mutex> guard(mLock);
    if (target.isEmpty() || mPosition >= mCount) return -1;
    // Widened to 64 bits so that a target size above INT32_MAX compares correctly. The result fits
    // in int because mCount - mPosition never exceeds INT32_MAX.
    const int64_t room = target.size;
    const int n = static_cast<int>(std::min<int64_t>(room, mCount - mPosition));
    memcpy(target.data, mBuffer + mPosition, static_cast<size_t>(n));
    mPosition += n;
    return n;
}

int BufferTypeInputStream::readView(StereoBuffer& out, int length) {
    std::lock_guard<std::mutex> guard(mLock);
    if (length < 0 || mPosition >= mCount) return -1;
    const int n = std::min(length, mCount - mPosition);
    if (n == 0) return 0;
    // No arena memory is used; the view points into the source's bytes.
    out = StereoBuffer(mBuffer + mPosition, static_cast<uint32_t>(n));
    mPosition += n;
    return n;
}

int BufferTypeInputStream::getFilePointer() {
    std::lock_guard<std::mutex> guard(mLock);
    return mPosition;
}

void BufferTypeInputStream::seek(long offset) {
    std::lock_guard<std::mutex> guard(mLock);
    // An offset equal to mCount is refused, so the end can only be reached by reading or skipping.
    if (offset < 0 || offset >= mCount) {
        char text[96];
        snprintf(text, sizeof text, "offset out of buffer range, offset: %ld, buffer count: %ld", offset,
                 static_cast<long>(mCount));
        throw std::invalid_argument(text);
    }
    mPosition = static_cast<int32_t>(offset);
}

long BufferTypeInputStream::skip(long n) {
    if (n <= 0) return 0;
    const long left = mCount - mPosition;
    // Example: count 10, position 8, n 5 moves by 2 and returns 2.
    const long d = n >= left ? left : n;
    mPosition += static_cast<int32_t>(d);
    return d;
}

int BufferTypeInputStream::readUnsignedShort() {
    const int high = read();
    const int low = read();
    if (high < 0 || low < 0) return -1;
    // Example: bytes 0x12 then 0x34 give 0x1234 (4660).
    return (high << 8) | low;
}

}  // namespace stereo
