// Collects written bytes, usually in a heap array that at least doubles when it fills. Every
// public write takes the mutex and goes through append(). append() checks the 2^31-1 limit, then
// either copies into mTarget (or only counts, when it is null) in fixed mode, or grows the array.
// toBuffer() copies the first mCount bytes into a new arena buffer.
#define LOG_TAG "Vistrel/BufferTypeOutputStream"

#include "buffer/BufferTypeOutputStream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <log/log.h>
#include <stdexcept>

#include "BufferManager.h"

namespace stereo {

namespace {
// Capacity and count are int32_t, so no stream may exceed INT32_MAX bytes.
constexpr int64_t kMaxCapacity = std::numeric_limits<int32_t>::max();
}

BufferTypeOutputStream::BufferTypeOutputStream() { resize(32); }

BufferTypeOutputStream::BufferTypeOutputStream(int size) {
    // A negative size leaves capacity 0; the first write then grows the array straight to the size
    // it needs.
    if (size < 0) {
        ALOGW("<BufferTypeOutputStream> size can not less than 0");
        return;
    }
    resize(size);
}

// Capacity INT32_MAX means a measuring stream throws only at the overall 2 GiB limit, never
// "full".
BufferTypeOutputStream::BufferTypeOutputStream(Measure) : mFixed(true), mCapacity(static_cast<int32_t>(kMaxCapacity)) {}

BufferTypeOutputStream::BufferTypeOutputStream(const StereoBuffer& target)
    : mTarget(target.data),
      mFixed(true),
      mCapacity(static_cast<int32_t>(std::min<int64_t>(target.data == nullptr ? 0 : target.size, kMaxCapacity))) {}

void BufferTypeOutputStream::write(int b) {
    const uint8_t byte = static_cast<uint8_t>(b & 0xFF);
    std::lock_guard<std::mutex> guard(mLock);
    append(&byte, 1);
}

void BufferTypeOutputStream::write(const StereoBuffer& data) {
    if (data.isEmpty()) return;
    std::lock_guard<std::mutex> guard(mLock);
    append(data.data, data.size);
}

void BufferTypeOutputStream::write(const uint8_t* data, uint32_t length) {
    if (data == nullptr || length == 0) return;
    std::lock_guard<std::mutex> guard(mLock);
    append(data, length);
}

void BufferTypeOutputStream::writeShort(int v) {
    // Example: 0x1234 writes 0x12 then 0x34; each half takes the lock separately.
    write(v >> 8);
    write(v & 0xFF);
}

void BufferTypeOutputStream::reset() {
    std::lock_guard<std::mutex> guard(mLock);
    // Storage and capacity are kept, so later writes overwrite the old bytes without reallocating.
    mCount = 0;
}

int BufferTypeOutputStream::size() {
    std::lock_guard<std::mutex> guard(mLock);
    return mCount;
}

void BufferTypeOutputStream::toBuffer(StereoBuffer& out) {
    std::lock_guard<std::mutex> guard(mLock);
    BufferManager::createBuffer(static_cast<uint32_t>(mCount), out);
    const uint8_t* bytes = mFixed ? mTarget : mBuffer.get();
    if (mCount > 0 && bytes != nullptr) memcpy(out.data, bytes, static_cast<size_t>(mCount));
}

void BufferTypeOutputStream::ensureCapacity(int min) {
    if (capacity() < min) grow(min);
}

void BufferTypeOutputStream::grow(int min) {
    // Example: capacity 32, min 40 gives 64; capacity 32, min 100 gives 100; the result never
    // exceeds INT32_MAX.
    resize(std::min(std::max<int64_t>(2 * static_cast<int64_t>(mCapacity), min), kMaxCapacity));
}

void BufferTypeOutputStream::resize(int64_t capacity) {
    // Never shrinks, and fixed streams never get storage. Only the mCount written bytes are copied
    // across; the rest of the new array is left uncleared.
    if (capacity <= mCapacity || mFixed) return;
    std::unique_ptr<uint8_t[]> bigger(new uint8_t[static_cast<size_t>(capacity)]);
    if (mCount > 0) memcpy(bigger.get(), mBuffer.get(), static_cast<size_t>(mCount));
    mBuffer = std::move(bigger);
    mCapacity = static_cast<int32_t>(capacity);
}

void BufferTypeOutputStream::append(const uint8_t* data, uint32_t length) {
    const int64_t needed = static_cast<int64_t>(mCount) + length;
    // Checked before either path, so a fixed stream and a growing one fail alike past 2^31-1
    // bytes.
    if (needed > kMaxCapacity) throw std::length_error("output stream larger than 2 GiB");
    if (mFixed) {
        if (needed > mCapacity) throw std::length_error("output stream full");
        if (mTarget != nullptr) memcpy(mTarget + mCount, data, length);
        mCount = static_cast<int32_t>(needed);
        return;
    }
    if (mCapacity < needed) grow(static_cast<int>(needed));
    memcpy(mBuffer.get() + mCount, data, length);
    mCount = static_cast<int32_t>(needed);
}

}  // namespace stereo
