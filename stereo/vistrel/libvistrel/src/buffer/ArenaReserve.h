// The memory that a thread's arena blocks, and the photo a rewrite loads, come from.
//
// A thread that reads photo after photo needs about the same memory each time. What its
// blocks give back at releaseAll() is kept for its next requests, so that a read of a
// photo size the thread has seen before writes into memory that is already mapped and
// faulted in, instead of mapping, faulting in and zeroing megabytes afresh.
//
// What a thread keeps is bounded:
//  - at most the largest amount it had in use at once during its last kKeptCycles
//    releases (a thread that moves on to smaller photos keeps less);
//  - memory that none of its last kKeptCycles releases used, or that has lain unused for
//    kKeptSeconds, goes back to the system at the thread's next request or release;
//  - all of it goes back when the thread ends.
// Memory of blocks that a thread never released stays with those blocks (see
// BufferManager.h). Everything here is the calling thread's own: no lock is taken.
#pragma once

#include <cstddef>
#include <cstdint>

namespace stereo {

class ArenaReserve {
public:
    // Memory is handed out in multiples of this size (a huge page where the system
    // offers them), so that photos of about the same size reuse the same memory.
    static constexpr size_t GRANULE = 2u << 20;
    static constexpr unsigned kKeptCycles = 8;
    static constexpr int kKeptSeconds = 30;

    // At least `size` bytes (not cleared) for the calling thread; `capacity` receives how
    // many. Throws std::bad_alloc when the system has no memory left even after the
    // thread's kept memory went back.
    static uint8_t* take(size_t size, size_t& capacity);
    // Gives back what take() gave, to the calling thread's reserve (to the system once
    // the thread is ending).
    static void giveBack(uint8_t* data, size_t capacity) noexcept;
    // Ends one cycle of the calling thread's arena (its releaseAll()): trims what the
    // thread keeps to the bounds above.
    static void endCycle() noexcept;
    // Bytes the calling thread keeps unused, and bytes it has in use.
    static size_t keptBytes() noexcept;
    static size_t inUseBytes() noexcept;
    // Bytes that every thread's reserve has from the system, in use or kept.
    static size_t systemBytes() noexcept;
};

}  // namespace stereo
