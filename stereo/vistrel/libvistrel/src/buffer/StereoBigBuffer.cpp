#define LOG_TAG "Vistrel/BufferManager"

#include "buffer/StereoBigBuffer.h"

#include <log/log.h>
#include <unistd.h>

namespace stereo {

StereoBigBuffer::StereoBigBuffer(uint32_t size)
    : data(new uint8_t[size]), totalSize(size), usedSize(0), availableSize(size) {
    ALOGI("<StereoBigBuffer> new, tid: %d, addr: %p, totalSize: %d", static_cast<int>(gettid()),
          static_cast<void*>(data), static_cast<int>(totalSize));
}

StereoBigBuffer::~StereoBigBuffer() {
    if (data != nullptr) {
        delete[] data;
        data = nullptr;
        ALOGI("<~StereoBigBuffer> delete StereoBigBuffer, totalSize = %d", static_cast<int>(totalSize));
    }
}

void StereoBigBuffer::allocate(uint32_t size, StereoBuffer& out) {
    if (availableSize < size) return;
    out.data = data + usedSize;
    out.size = size;
    usedSize += size;
    availableSize -= size;
}

}  // namespace stereo
