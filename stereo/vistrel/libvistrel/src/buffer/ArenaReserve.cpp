#include "buffer/ArenaReserve.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>
#include <vector>

#include "buffer/Poison.h"
#include "util/LargePages.h"

namespace stereo {

namespace {

using Clock = std::chrono::steady_clock;

struct Region {
    uint8_t* data;
    size_t capacity;
    uint64_t cycle;     // the thread's cycle in which it was given back
    Clock::time_point at;  // when it was given back
};

std::atomic<size_t> gSystemBytes{0};

// Memory is handed out in whole granules.
size_t granules(size_t size) {
    return (std::max<size_t>(size, 1) + ArenaReserve::GRANULE - 1) & ~(ArenaReserve::GRANULE - 1);
}

uint8_t* allocateRegion(size_t capacity) {
    // A region of one granule serves the arena's shared-size blocks, of which a read
    // touches a few kilobytes: ordinary pages. Larger ones hold a whole file or packed
    // photo, written from start to end: huge pages where offered.
    uint8_t* data = capacity > ArenaReserve::GRANULE ? LargePages::allocate(capacity) : new uint8_t[capacity];
    gSystemBytes.fetch_add(capacity, std::memory_order_relaxed);
    return data;
}

void freeRegion(uint8_t* data, size_t capacity) noexcept {
    VISTREL_UNPOISON(data, capacity);
    if (capacity > ArenaReserve::GRANULE) LargePages::release(data);
    else delete[] data;
    gSystemBytes.fetch_sub(capacity, std::memory_order_relaxed);
}

class Reserve {
public:
    ~Reserve() { dropAll(); }

    uint8_t* take(size_t size, size_t& capacity) {
        dropIdle(Clock::now());
        // The smallest kept region that holds `size`, unless it is much larger than
        // needed (it is better kept for a large request of the same cycle).
        auto best = mFree.end();
        for (auto it = mFree.begin(); it != mFree.end(); ++it)
            if (it->capacity >= size && it->capacity <= std::max<size_t>(4 * size, ArenaReserve::GRANULE) &&
                (best == mFree.end() || it->capacity < best->capacity))
                best = it;
        uint8_t* data;
        if (best != mFree.end()) {
            data = best->data;
            capacity = best->capacity;
            mFree.erase(best);
            VISTREL_UNPOISON(data, capacity);
        } else {
            capacity = granules(size);
            try {
                data = allocateRegion(capacity);
            } catch (const std::bad_alloc&) {
                // What this thread keeps may be what the system lacks.
                dropAll();
                data = allocateRegion(capacity);
            }
        }
        mInUse += capacity;
        mPeak = std::max(mPeak, mInUse);
        return data;
    }

    void giveBack(uint8_t* data, size_t capacity) {
        mInUse -= std::min(mInUse, capacity);
        VISTREL_POISON(data, capacity);
        try {
            mFree.push_back(Region{data, capacity, mCycle, Clock::now()});
        } catch (...) {
            freeRegion(data, capacity);
        }
    }

    void endCycle() {
        mPeaks[mCycle % ArenaReserve::kKeptCycles] = mPeak;
        ++mCycle;
        mPeak = mInUse;
        const Clock::time_point now = Clock::now();
        dropIdle(now);
        // Within the largest need of the recent cycles; what was given back longest ago
        // goes first.
        const size_t bound = *std::max_element(std::begin(mPeaks), std::end(mPeaks));
        std::sort(mFree.begin(), mFree.end(), [](const Region& a, const Region& b) { return a.cycle > b.cycle; });
        size_t kept = 0;
        auto end = mFree.begin();
        for (; end != mFree.end() && kept + end->capacity <= bound; ++end) kept += end->capacity;
        for (auto it = end; it != mFree.end(); ++it) freeRegion(it->data, it->capacity);
        mFree.erase(end, mFree.end());
    }

    size_t kept() const {
        size_t total = 0;
        for (const Region& region : mFree) total += region.capacity;
        return total;
    }
    size_t inUse() const { return mInUse; }

private:
    // Regions that no recent cycle used, or that lay unused too long, go back.
    void dropIdle(Clock::time_point now) {
        const auto stale = [&](const Region& region) {
            return mCycle - region.cycle > ArenaReserve::kKeptCycles ||
                   now - region.at > std::chrono::seconds(ArenaReserve::kKeptSeconds);
        };
        for (const Region& region : mFree)
            if (stale(region)) freeRegion(region.data, region.capacity);
        mFree.erase(std::remove_if(mFree.begin(), mFree.end(), stale), mFree.end());
    }

    void dropAll() {
        for (const Region& region : mFree) freeRegion(region.data, region.capacity);
        mFree.clear();
    }

    std::vector<Region> mFree;
    size_t mInUse = 0;
    size_t mPeak = 0;
    uint64_t mCycle = 0;
    size_t mPeaks[ArenaReserve::kKeptCycles] = {};
};

// Set once the thread's reserve is destroyed (the thread is ending): what is given back
// later goes straight to the system. A plain flag, valid until the thread's very end.
thread_local bool tReserveGone = false;

struct ThreadReserve {
    Reserve reserve;
    ~ThreadReserve() { tReserveGone = true; }
};

Reserve* threadReserve() {
    if (tReserveGone) return nullptr;
    thread_local ThreadReserve own;
    return &own.reserve;
}

}  // namespace

uint8_t* ArenaReserve::take(size_t size, size_t& capacity) {
    if (Reserve* reserve = threadReserve()) return reserve->take(size, capacity);
    capacity = granules(size);
    return allocateRegion(capacity);
}

void ArenaReserve::giveBack(uint8_t* data, size_t capacity) noexcept {
    if (data == nullptr) return;
    if (Reserve* reserve = threadReserve()) reserve->giveBack(data, capacity);
    else freeRegion(data, capacity);
}

void ArenaReserve::endCycle() noexcept {
    if (Reserve* reserve = threadReserve()) reserve->endCycle();
}

size_t ArenaReserve::keptBytes() noexcept {
    Reserve* reserve = threadReserve();
    return reserve != nullptr ? reserve->kept() : 0;
}

size_t ArenaReserve::inUseBytes() noexcept {
    Reserve* reserve = threadReserve();
    return reserve != nullptr ? reserve->inUse() : 0;
}

size_t ArenaReserve::systemBytes() noexcept { return gSystemBytes.load(std::memory_order_relaxed); }

}  // namespace stereo
