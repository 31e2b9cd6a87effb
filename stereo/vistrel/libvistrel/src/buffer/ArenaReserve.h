// The memory that the arena blocks, and the photo a rewrite loads, come from.
//
// A thread that reads photo after photo needs about the same memory each time. What
// blocks give back at releaseAll() is kept for the next requests of any thread, so that a
// read of a photo size the process has seen before writes into memory that is already
// mapped and faulted in, instead of mapping, faulting in and zeroing megabytes afresh.
//
// What is kept is one reserve for the whole process, bounded however many threads read:
//  - at most kKeptBytes in all: beyond that, what was given back longest ago goes back to
//    the system at once (so a pool of many threads of which few read at once needs what
//    those few need, plus at most kKeptBytes);
//  - of what a thread gave back, at most the most it had in use at once during its last
//    kKeptCycles releases, and nothing that none of them used (a thread that moves on to
//    smaller photos keeps less), checked at its releases;
//  - nothing that has lain unused for the idle limit (kIdleSeconds), also when no thread
//    calls the library any more: a thread of the reserve's own waits for that moment
//    while anything is kept, and ends once nothing is; a call that gives back the last
//    of it returns once the thread has left the process (see util/LibraryThread.h for
//    the thread over forks and exit);
//  - nothing at all where that thread cannot run: what a call gives back goes back to
//    the system at once in a process that may start no thread or has begun to exit,
//    and a child of fork() gives back at once what its parent kept;
//  - a thread's releaseAll() with nothing in use gives back what that thread gave to the
//    reserve. What a thread gave stays when it ends, for the threads that follow (a
//    thread's first read then costs what its later ones do), within the same bounds.
// Memory of blocks that a thread never released stays with those blocks (see
// BufferManager.h). Memory comes from and goes back to the system directly (mapped and
// unmapped), so that what the reserve gives back leaves the process at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace stereo {

class ArenaReserve {
public:
    // Memory is handed out in multiples of this size (a huge page where the system
    // offers them), so that photos of about the same size reuse the same memory.
    static constexpr size_t GRANULE = 2u << 20;
    static constexpr unsigned kKeptCycles = 8;
    // Enough for four threads reading 12-megapixel photos one after another.
    static constexpr size_t kKeptBytes = 32u << 20;
    static constexpr int kIdleSeconds = 20;

    // At least `size` bytes (not cleared) for the calling thread; `capacity` receives how
    // many. Throws std::bad_alloc when the system has no memory left even after the
    // kept memory went back.
    static uint8_t* take(size_t size, size_t& capacity);
    // Gives back what take() gave, to the reserve (to the system once the thread is
    // ending).
    static void giveBack(uint8_t* data, size_t capacity) noexcept;
    // Ends one cycle of the calling thread's arena (its releaseAll()): trims what is kept
    // to the bounds above.
    static void endCycle() noexcept;
    // Gives back to the system what the calling thread gave to the reserve.
    static void dropThreadsKept() noexcept;
    // Gives back to the system all that the reserve keeps (measurements start from it).
    static void dropAllKept() noexcept;

    // Bytes kept unused that the calling thread gave back, and bytes it has in use.
    static size_t keptBytes() noexcept;
    static size_t inUseBytes() noexcept;
    // Bytes the reserve keeps unused, for all threads.
    static size_t keptTotal() noexcept;
    // Bytes that the reserve has from the system, in use or kept.
    static size_t systemBytes() noexcept;
    // How long kept memory may lie unused (kIdleSeconds unless set; tests shorten it).
    static void setIdleLimit(std::chrono::milliseconds limit) noexcept;
};

}  // namespace stereo
