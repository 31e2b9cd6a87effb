#define LOG_TAG "Vistrel/BufferManager"

#include "buffer/StereoBigBuffer.h"

#include "buffer/ArenaReserve.h"
#include "buffer/Poison.h"

#include <log/log.h>
#include <unistd.h>

namespace stereo {

StereoBigBuffer::StereoBigBuffer(uint32_t size) : data(nullptr), totalSize(size), usedSize(0), availableSize(size) {
    // The memory may be what an earlier block of this thread gave back, and may be larger
    // than the block: the block still holds `size` bytes.
    data = ArenaReserve::take(size, mCapacity);
    // Bytes not handed out are poisoned, so that reading past the end of the last buffer
    // of a block is reported.
    VISTREL_POISON(data, mCapacity);
    ALOGI("<StereoBigBuffer> new, tid: %d, addr: %p, totalSize: %d", static_cast<int>(gettid()),
          static_cast<void*>(data), static_cast<int>(totalSize));
}

StereoBigBuffer::~StereoBigBuffer() {
    if (data != nullptr) {
        ArenaReserve::giveBack(data, mCapacity);
        data = nullptr;
        ALOGI("<~StereoBigBuffer> delete StereoBigBuffer, totalSize = %d", static_cast<int>(totalSize));
    }
}

void StereoBigBuffer::allocate(uint32_t size, StereoBuffer& out) {
    if (availableSize < size) return;
    out.data = data + usedSize;
    out.size = size;
    VISTREL_UNPOISON(out.data, size);
    usedSize += size;
    availableSize -= size;
}

}  // namespace stereo
