// Per-thread arenas for every byte buffer the library hands out.
//
// Buffers are carved back to back from 2 MiB blocks (a larger request gets a block of
// its own) and are never freed one by one: a client calls BufferManager::releaseAll()
// on a thread once it no longer needs any buffer or record that the library returned
// on that thread. Records returned by Vistrel point into these buffers.
//
// An arena belongs to one thread for good: a thread that ends without releaseAll()
// leaves its buffers for the life of the process, and a later thread that the kernel
// gives the same id starts with an arena of its own.
//
// The memory of released blocks is kept, within bounds for the whole process, for the
// next requests of any thread, so that threads reading photo after photo reuse what they
// had. It goes back to the system once unused for a while, without any further call;
// what a thread left goes back at its releaseAll() with no block in use (see
// ArenaReserve.h).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "StereoBuffer.h"

namespace stereo {

class StereoBigBuffer;

class BufferManager {
public:
    // Size of a shared arena block.
    static constexpr uint32_t BLOCK_SIZE = 0x200000;

    // Gives `size` bytes from the calling thread's arena; `out` receives their address
    // and size. Throws std::bad_alloc when the heap is exhausted.
    static void createBuffer(uint32_t size, StereoBuffer& out);
    // Frees every block of the calling thread. With none in use, gives back to the system
    // the memory that the thread's earlier blocks left for reuse.
    static void releaseAll();

    // The calling thread's list of blocks (created when missing). Callers hold mBufferLock.
    static std::vector<StereoBigBuffer*>* findBigBuffers();
    // Removes the calling thread's list and hands it over; null when there is none.
    static std::vector<StereoBigBuffer*>* popBigBuffers();

private:
    static std::mutex mBufferLock;
    // Lists by thread key: a number given to a thread at its first use that no other
    // thread of the process ever had (kernel thread ids come back once a thread ends).
    // Never destroyed: threads may still read while the process exits.
    static std::map<uint64_t, std::vector<StereoBigBuffer*>*>& mBuffers;
};

}  // namespace stereo
