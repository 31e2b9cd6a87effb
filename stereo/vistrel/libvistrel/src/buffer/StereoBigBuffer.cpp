#define LOG_TAG "Vistrel/BufferManager"

#include "buffer/StereoBigBuffer.h"

#include "BufferManager.h"
#include "util/LargePages.h"

#include <log/log.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// Bytes of a block not yet handed out are poisoned, so that reading past the end of the
// last buffer of a block is reported.
#define VISTREL_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define VISTREL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define VISTREL_POISON(p, n) ((void)(p), (void)(n))
#define VISTREL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace stereo {

StereoBigBuffer::StereoBigBuffer(uint32_t size)
    // A block larger than the shared size holds one large buffer (a whole file, a packed
    // photo): huge pages make its first writes cheap.
    : data(size > BufferManager::BLOCK_SIZE ? LargePages::allocate(size) : new uint8_t[size]),
      totalSize(size),
      usedSize(0),
      availableSize(size) {
    VISTREL_POISON(data, size);
    ALOGI("<StereoBigBuffer> new, tid: %d, addr: %p, totalSize: %d", static_cast<int>(gettid()),
          static_cast<void*>(data), static_cast<int>(totalSize));
}

StereoBigBuffer::~StereoBigBuffer() {
    if (data != nullptr) {
        VISTREL_UNPOISON(data, totalSize);
        if (totalSize > BufferManager::BLOCK_SIZE) LargePages::release(data);
        else delete[] data;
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
