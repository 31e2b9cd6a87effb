#define LOG_TAG "Vistrel/BufferManager"

#include "BufferManager.h"

#include <atomic>
#include <cutils/trace.h>
#include <log/log.h>
#include <memory>

#include "buffer/ArenaReserve.h"
#include "buffer/StereoBigBuffer.h"
#include "meta/XmpWorker.h"
#include "util/NeverDestroyed.h"
#include "util/NoCancellation.h"

namespace stereo {

std::mutex BufferManager::mBufferLock;
std::map<uint64_t, std::vector<StereoBigBuffer*>*>& BufferManager::mBuffers =
    neverDestroyed<std::map<uint64_t, std::vector<StereoBigBuffer*>*>>();

namespace {

// The calling thread's key in mBuffers, given at its first use.
uint64_t threadKey() {
    static std::atomic<uint64_t> next{1};
    thread_local uint64_t key = 0;
    if (key == 0) key = next.fetch_add(1, std::memory_order_relaxed);
    return key;
}

}  // namespace

// The lock guards the map of lists only. A list belongs to its thread, which alone
// searches it and adds to it, so blocks are made and freed (their memory taken and given
// back, a log line each) without the lock, and threads reading at once do not queue there.
void BufferManager::createBuffer(uint32_t size, StereoBuffer& out) {
    const NoCancellation noCancellation;
    std::vector<StereoBigBuffer*>* blocks = nullptr;
    {
        std::lock_guard<std::mutex> guard(mBufferLock);
        blocks = findBigBuffers();
    }
    StereoBigBuffer* chosen = nullptr;
    if (size <= BLOCK_SIZE) {
        for (StereoBigBuffer* block : *blocks) {
            if (block != nullptr && block->isAvaliable(size)) {
                chosen = block;
                break;
            }
        }
    }
    if (chosen == nullptr) {
        // A large request gets a block of exactly its size, serving it alone.
        std::unique_ptr<StereoBigBuffer> block(new StereoBigBuffer(size > BLOCK_SIZE ? size : BLOCK_SIZE));
        blocks->push_back(block.get());
        chosen = block.release();
    }
    chosen->allocate(size, out);
}

void BufferManager::releaseAll() {
    const NoCancellation noCancellation;
    android::ScopedTrace trace(ATRACE_TAG_BIT14, ">>>>BufferManager-releaseAll");
    std::vector<StereoBigBuffer*>* blocks = nullptr;
    {
        std::lock_guard<std::mutex> guard(mBufferLock);
        blocks = popBigBuffers();
    }
    if (blocks == nullptr) {
        // Nothing in use: what this thread gave to the reserve goes back to the system.
        ALOGW("cannot pop buffers");
        ArenaReserve::dropThreadsKept();
        // Once nothing is kept, the toolkit's idle workers give back their heaps and end
        // too: the process then has no thread of the library's.
        if (ArenaReserve::keptTotal() == 0) XmpWorker::finishIdle();
        return;
    }
    for (StereoBigBuffer* block : *blocks) delete block;
    delete blocks;
    ArenaReserve::endCycle();
}

std::vector<StereoBigBuffer*>* BufferManager::findBigBuffers() {
    const uint64_t key = threadKey();
    auto it = mBuffers.find(key);
    if (it != mBuffers.end()) return it->second;
    std::unique_ptr<std::vector<StereoBigBuffer*>> blocks(new std::vector<StereoBigBuffer*>());
    mBuffers.emplace(key, blocks.get());
    return blocks.release();
}

std::vector<StereoBigBuffer*>* BufferManager::popBigBuffers() {
    auto it = mBuffers.find(threadKey());
    if (it == mBuffers.end()) return nullptr;
    std::vector<StereoBigBuffer*>* blocks = it->second;
    mBuffers.erase(it);
    return blocks;
}

}  // namespace stereo
