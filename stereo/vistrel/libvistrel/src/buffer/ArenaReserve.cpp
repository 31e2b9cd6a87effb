#include "buffer/ArenaReserve.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <vector>

#include "buffer/Poison.h"
#include "util/LargePages.h"
#include "util/LibraryThread.h"
#include "util/Wakeup.h"

namespace stereo {

namespace {

using Clock = std::chrono::steady_clock;

struct Region {
    uint8_t* data;
    size_t capacity;
    uint64_t owner;        // key of the thread that gave it back
    uint64_t cycle;        // the owner's count of releases when it gave it back
    Clock::time_point at;  // when it was given back
};

std::atomic<size_t> gSystemBytes{0};

// The owner of regions whose thread has ended.
constexpr uint64_t kNobody = 0;

// Memory is handed out in whole granules.
size_t granules(size_t size) {
    return (std::max<size_t>(size, 1) + ArenaReserve::GRANULE - 1) & ~(ArenaReserve::GRANULE - 1);
}

uint8_t* allocateRegion(size_t capacity) {
    // A region of one granule serves the arena's shared-size blocks, of which a read
    // touches a few kilobytes: ordinary pages. Larger ones hold a whole file or packed
    // photo, written from start to end: huge pages where offered.
    uint8_t* data;
    if (capacity > ArenaReserve::GRANULE) {
        data = LargePages::allocate(capacity);
    } else {
        void* mapped = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) throw std::bad_alloc();
        data = static_cast<uint8_t*>(mapped);
    }
    gSystemBytes.fetch_add(capacity, std::memory_order_relaxed);
    return data;
}

void freeRegion(uint8_t* data, size_t capacity) noexcept {
    VISTREL_UNPOISON(data, capacity);
    if (capacity > ArenaReserve::GRANULE) LargePages::release(data, capacity);
    else munmap(data, capacity);
    gSystemBytes.fetch_sub(capacity, std::memory_order_relaxed);
}

// Regions taken out of the reserve under its lock, given back to the system once the
// lock is left (declared before the lock's guard, so that they go after it).
class Dropped {
public:
    Dropped() = default;
    Dropped(const Dropped&) = delete;
    Dropped& operator=(const Dropped&) = delete;
    ~Dropped() { freeAll(); }

    void add(const Region& region) noexcept {
        try {
            mRegions.push_back(region);
        } catch (...) {
            freeRegion(region.data, region.capacity);
        }
    }
    bool empty() const { return mRegions.empty(); }
    void freeAll() noexcept {
        for (const Region& region : mRegions) freeRegion(region.data, region.capacity);
        mRegions.clear();
    }

private:
    std::vector<Region> mRegions;
};

// The one reserve of the process. Never destroyed: its trimming thread, and calls on
// other threads, may still use it while the process exits.
class SharedReserve : private LibraryThread::Owner {
public:
    static SharedReserve& instance() {
        static SharedReserve* reserve = new SharedReserve();
        return *reserve;
    }

    uint8_t* take(size_t size, size_t& capacity, uint64_t taker) {
        {
            Dropped dropped;
            std::lock_guard<std::mutex> guard(mLock);
            dropIdle(Clock::now(), dropped);
            // The smallest kept region that holds `size`, unless it is much larger than
            // needed (it is better kept for a large request); one the calling thread gave
            // back first, whose bytes are likelier in its core's cache.
            const auto better = [taker](const Region& a, const Region& b) {
                if ((a.owner == taker) != (b.owner == taker)) return a.owner == taker;
                return a.capacity < b.capacity;
            };
            auto best = mFree.end();
            for (auto it = mFree.begin(); it != mFree.end(); ++it)
                if (it->capacity >= size && it->capacity <= std::max<size_t>(4 * size, ArenaReserve::GRANULE) &&
                    (best == mFree.end() || better(*it, *best)))
                    best = it;
            if (best != mFree.end()) {
                // Taking the last of what is kept leaves the trimming thread waiting: the
                // memory comes back at the end of the call, as a rule.
                uint8_t* data = best->data;
                capacity = best->capacity;
                mFree.erase(best);
                mKept -= capacity;
                VISTREL_UNPOISON(data, capacity);
                return data;
            }
        }
        capacity = granules(size);
        uint8_t* data;
        try {
            data = allocateRegion(capacity);
        } catch (const std::bad_alloc&) {
            // What is kept may be what the system lacks.
            dropAll();
            data = allocateRegion(capacity);
        }
        return data;
    }

    void giveBack(uint8_t* data, size_t capacity, uint64_t owner, uint64_t cycle) noexcept {
        VISTREL_POISON(data, capacity);
        const Region region{data, capacity, owner, cycle, Clock::now()};
        Dropped dropped;
        std::unique_lock<std::mutex> lock(mLock);
        try {
            mFree.push_back(region);
        } catch (...) {
            dropped.add(region);
            return;
        }
        mKept += capacity;
        // Within the bound of the process: what was given back longest ago goes first.
        trimWhere(ArenaReserve::kKeptBytes, [](const Region&) { return true; }, dropped);
        // What is kept goes back once idle, without any further call: a thread waits for
        // that moment. Where none can start, nothing is kept (see withoutThread).
        if (!mTrimmer.runs()) mTrimmer.start(lock);
    }

    // The end of a cycle of the owner's arena: what it gave back and did not use during
    // its last kKeptCycles cycles goes back, and so does what it keeps beyond `need`, the
    // most it had in use at once during them.
    void endCycle(uint64_t owner, uint64_t cycle, size_t need) noexcept {
        Dropped dropped;
        std::unique_lock<std::mutex> lock(mLock);
        dropIdle(Clock::now(), dropped);
        dropWhere(
            [&](const Region& region) {
                return region.owner == owner && cycle - region.cycle > ArenaReserve::kKeptCycles;
            },
            dropped);
        trimWhere(need, [owner](const Region& region) { return region.owner == owner; }, dropped);
        // The thread runs at no lower priority than the threads that give memory back,
        // which wait for its lock (once a cycle, not at each block given back).
        if (mFree.empty())
            mTrimmer.stop(lock);
        else
            mTrimmer.start(lock);
    }

    // What an ending thread gave back stays for the next threads (a pool that starts
    // threads often reads into memory already mapped), as nobody's: within the bounds, it
    // goes back once idle.
    void disown(uint64_t owner) noexcept {
        std::lock_guard<std::mutex> guard(mLock);
        for (Region& region : mFree)
            if (region.owner == owner) region.owner = kNobody;
    }

    void dropOwner(uint64_t owner) noexcept {
        Dropped dropped;
        std::unique_lock<std::mutex> lock(mLock);
        dropWhere([owner](const Region& region) { return region.owner == owner; }, dropped);
        stopTrimmerIfEmpty(lock);
    }

    void dropAll() noexcept {
        Dropped dropped;
        std::unique_lock<std::mutex> lock(mLock);
        dropWhere([](const Region&) { return true; }, dropped);
        stopTrimmerIfEmpty(lock);
    }

    size_t keptBy(uint64_t owner) {
        std::lock_guard<std::mutex> guard(mLock);
        size_t total = 0;
        for (const Region& region : mFree)
            if (region.owner == owner) total += region.capacity;
        return total;
    }

    size_t kept() {
        std::lock_guard<std::mutex> guard(mLock);
        return mKept;
    }

    void setIdleLimit(Clock::duration limit) {
        std::lock_guard<std::mutex> guard(mLock);
        mIdleLimit = limit;
        mTrimmer.wake();
    }

private:
    SharedReserve() = default;

    // Once nothing is kept, the process has no trimming thread when the call returns.
    void stopTrimmerIfEmpty(std::unique_lock<std::mutex>& lock) {
        if (mFree.empty()) mTrimmer.stop(lock);
    }

    // The trimming thread: while anything is kept, it waits for the moment the oldest
    // region has lain unused for the idle limit and gives it back then, whether or not
    // any thread calls the library meanwhile; it ends once nothing is kept.
    void runThread(std::unique_lock<std::mutex>& lock, const bool& stop) override {
        while (!mFree.empty() && !stop) {
            Clock::time_point oldest = mFree.front().at;
            for (const Region& region : mFree) oldest = std::min(oldest, region.at);
            mWake.waitUntil(lock, oldest + mIdleLimit);
            Dropped dropped;
            dropIdle(Clock::now(), dropped);
            if (!dropped.empty()) {
                lock.unlock();
                dropped.freeAll();
                lock.lock();
            }
        }
    }

    bool hasWork() const override { return !mFree.empty(); }
    // The thread only waits for its moment: it may end, or give way, at any time.
    bool idle() const override { return true; }

    // With no thread to give it back once idle (none could start, or this is a child of
    // a fork), nothing is kept.
    void withoutThread() override {
        for (const Region& region : mFree) freeRegion(region.data, region.capacity);
        mFree.clear();
        mKept = 0;
    }

    // Callers hold mLock.
    // Gives back the regions that `drop` selects; it sees them in their order.
    template <class Predicate>
    void dropWhere(Predicate drop, Dropped& dropped) {
        size_t kept = 0;
        for (size_t i = 0; i < mFree.size(); ++i) {
            if (drop(mFree[i])) {
                mKept -= mFree[i].capacity;
                dropped.add(mFree[i]);
            } else {
                mFree[kept++] = mFree[i];
            }
        }
        mFree.erase(mFree.begin() + static_cast<std::ptrdiff_t>(kept), mFree.end());
    }

    // Regions that lay unused too long go back.
    void dropIdle(Clock::time_point now, Dropped& dropped) {
        dropWhere([&](const Region& region) { return now - region.at >= mIdleLimit; }, dropped);
    }

    // Of the regions that `counted` selects, keeps those given back last within `bound`.
    template <class Selection>
    void trimWhere(size_t bound, Selection counted, Dropped& dropped) {
        size_t total = 0;
        for (const Region& region : mFree)
            if (counted(region)) total += region.capacity;
        if (total <= bound) return;
        std::sort(mFree.begin(), mFree.end(), [](const Region& a, const Region& b) { return a.at > b.at; });
        size_t kept = 0;
        bool full = false;
        dropWhere(
            [&](const Region& region) {
                if (!counted(region)) return false;
                full = full || kept + region.capacity > bound;
                if (!full) kept += region.capacity;
                return full;
            },
            dropped);
    }

    std::mutex mLock;
    Wakeup mWake;
    std::vector<Region> mFree;
    size_t mKept = 0;
    Clock::duration mIdleLimit = std::chrono::seconds(ArenaReserve::kIdleSeconds);
    LibraryThread mTrimmer{"vistrel-reserve", *this, mLock, mWake};
};

// Set once the thread's account is destroyed (the thread is ending): what is given back
// later goes straight to the system. A plain flag, valid until the thread's very end.
thread_local bool tAccountGone = false;

// The calling thread's part: its key in the reserve, what it has in use, and its needs
// during its recent cycles. At its end, what it gave to the reserve stays there for other
// threads.
struct ThreadAccount {
    uint64_t key;
    size_t inUse = 0;
    size_t peak = 0;  // of inUse during the current cycle
    uint64_t cycle = 0;
    size_t peaks[ArenaReserve::kKeptCycles] = {};

    ThreadAccount() {
        static std::atomic<uint64_t> next{kNobody + 1};
        key = next.fetch_add(1, std::memory_order_relaxed);
    }
    ~ThreadAccount() {
        tAccountGone = true;
        SharedReserve::instance().disown(key);
    }
};

ThreadAccount* threadAccount() {
    if (tAccountGone) return nullptr;
    thread_local ThreadAccount own;
    return &own;
}

}  // namespace

uint8_t* ArenaReserve::take(size_t size, size_t& capacity) {
    ThreadAccount* account = threadAccount();
    uint8_t* data = SharedReserve::instance().take(size, capacity, account != nullptr ? account->key : kNobody);
    if (account != nullptr) {
        account->inUse += capacity;
        account->peak = std::max(account->peak, account->inUse);
    }
    return data;
}

void ArenaReserve::giveBack(uint8_t* data, size_t capacity) noexcept {
    if (data == nullptr) return;
    ThreadAccount* account = threadAccount();
    if (account == nullptr) {
        freeRegion(data, capacity);
        return;
    }
    account->inUse -= std::min(account->inUse, capacity);
    SharedReserve::instance().giveBack(data, capacity, account->key, account->cycle);
}

void ArenaReserve::endCycle() noexcept {
    ThreadAccount* account = threadAccount();
    if (account == nullptr) return;
    account->peaks[account->cycle % kKeptCycles] = account->peak;
    ++account->cycle;
    account->peak = account->inUse;
    const size_t need = *std::max_element(std::begin(account->peaks), std::end(account->peaks));
    SharedReserve::instance().endCycle(account->key, account->cycle, need);
}

void ArenaReserve::dropThreadsKept() noexcept {
    if (ThreadAccount* account = threadAccount()) SharedReserve::instance().dropOwner(account->key);
}

void ArenaReserve::dropAllKept() noexcept { SharedReserve::instance().dropAll(); }

size_t ArenaReserve::keptBytes() noexcept {
    ThreadAccount* account = threadAccount();
    return account != nullptr ? SharedReserve::instance().keptBy(account->key) : 0;
}

size_t ArenaReserve::inUseBytes() noexcept {
    ThreadAccount* account = threadAccount();
    return account != nullptr ? account->inUse : 0;
}

size_t ArenaReserve::keptTotal() noexcept { return SharedReserve::instance().kept(); }

size_t ArenaReserve::systemBytes() noexcept { return gSystemBytes.load(std::memory_order_relaxed); }

void ArenaReserve::setIdleLimit(std::chrono::milliseconds limit) noexcept {
    SharedReserve::instance().setIdleLimit(limit);
}

}  // namespace stereo
