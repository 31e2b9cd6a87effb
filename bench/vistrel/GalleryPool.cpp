/*
 * Runs the worker side of the gallery benchmark: a reference pass that prints per-photo digests,
 * and a pool pass that reads every name in timed bursts and checks each read against those
 * digests. Every read goes through one of five reader functions, which open a record with the
 * library, reduce its text and buffer bytes to a 64-bit digest, delete the record and release the
 * arena. The Pool's caller, core threads, extra threads and rewriter share one mutex-guarded
 * queue, busy count and burst/stop flags. Each burst must finish before the next one starts, and
 * stop comes last.
 */
#include "GalleryPool.h"

#include "WorkerProcess.h"

#include <BufferManager.h>
#include <Vistrel.h>
#include <liblog/capture.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <unistd.h>

using stereo::BufferManager;
using stereo::StereoBuffer;
using namespace benchfixture;

namespace gallerypool {

namespace {

using Clock = std::chrono::steady_clock;

// ---- Records as digests ----

uint64_t mix(uint64_t h, const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Folds each byte in order into h by xor then multiply, so both content and order change the
    // digest.
    for (size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
    return h;
}

// A record's text and the bytes of its buffers; 0 for no record.
uint64_t digestOf(const std::string& text, std::initializer_list<StereoBuffer> buffers) {
    uint64_t h = mix(1469598103934665603ull, text.data(), text.size());
    for (const StereoBuffer& b : buffers) {
        // Each buffer's size is mixed in before its bytes, so moving bytes from one buffer to the
        // next still changes the digest.
        const uint64_t size = b.size;
        h = mix(h, &size, sizeof size);
        // A buffer with no data adds only its size.
        if (b.data != nullptr) h = mix(h, b.data, b.size);
    }
    // 0 is kept to mean no record, so a computed 0 is remapped to 1.
    return h == 0 ? 1 : h;
}

// Each reader reads one record of the photo, deletes it and releases the arena.
template <class Record, class Read, class Digest>
uint64_t readOnce(Read read, const std::string& path, Digest digest) {
    // Each read uses a fresh Vistrel and calls the given member function on it; the unique_ptr
    // takes ownership of the returned record.
    std::unique_ptr<Record> record((stereo::Vistrel().*read)(path));
    const uint64_t d = record ? digest(*record) : 0;
    // The record is deleted before the arena is released, the order the header gives for a client.
    record.reset();
    BufferManager::releaseAll();
    return d;
}

// Each digest covers the record's text and then the listed buffers in that order. Changing the
// list changes every digest, so reference files must then be made again.
uint64_t readDepth(const std::string& path) {
    return readOnce<stereo::StereoDepthInfo>(&stereo::Vistrel::readStereoDepthInfo, path, [](const auto& r) {
        return digestOf(r.toString(), {r.depthBuffer, r.depthMap, r.debugBuffer});
    });
}
uint64_t readMask(const std::string& path) {
    return readOnce<stereo::SegmentMaskInfo>(&stereo::Vistrel::readSegmentMaskInfo, path,
                                             [](const auto& r) { return digestOf(r.toString(), {r.maskBuffer}); });
}
uint64_t readBuffers(const std::string& path) {
    return readOnce<stereo::StereoBufferInfo>(&stereo::Vistrel::readStereoBufferInfo, path, [](const auto& r) {
        return digestOf(r.toString(), {r.jpsBuffer, r.maskBuffer});
    });
}
uint64_t readConfig(const std::string& path) {
    return readOnce<stereo::StereoConfigInfo>(&stereo::Vistrel::readStereoConfigInfo, path, [](const auto& r) {
        return digestOf(r.toString(), {r.ldcBuffer, r.clearImage});
    });
}
uint64_t readGoogle(const std::string& path) {
    return readOnce<stereo::GoogleStereoInfo>(&stereo::Vistrel::readGoogleStereoInfo, path, [](const auto& r) {
        return digestOf(r.toString(), {r.clearImage, r.depthMap});
    });
}

constexpr int kReaders = 5;
// Indexed in parallel with kReaderNames; Task::reader and the columns of a reference line use this
// index, so reordering invalidates existing reference files.
uint64_t (*const kRead[kReaders])(const std::string&) = {readDepth, readMask, readBuffers, readConfig, readGoogle};
const char* const kReaderNames[kReaders] = {"depth", "mask", "buffers", "config", "google"};

using Digests = std::array<uint64_t, kReaders>;

// The two depth records a rewritten photo takes in turn: the one it has, with the last
// touch point's x set to one of these.
constexpr int32_t kTouch[2] = {1111, 2222};

// Rewrites the photo's depth record with state `state`'s touch point; false when it has
// no depth record to rewrite.
bool rewriteDepth(const std::string& path, int state) {
    std::unique_ptr<stereo::StereoDepthInfo> record(stereo::Vistrel().readStereoDepthInfo(path));
    const bool found = record != nullptr;
    if (found) {
        // Only the last touch x differs between the two states, which is what gives a rewritten
        // photo two distinct depth digests.
        record->touchCoordXLast = kTouch[state];
        stereo::Vistrel().writeStereoDepthInfo(path, *record);
    }
    record.reset();
    BufferManager::releaseAll();
    return found;
}

Digests readAll(const std::string& path) {
    Digests d{};
    // Digests come out in kRead order, the same order runReference prints them in.
    for (int r = 0; r < kReaders; ++r) d[r] = kRead[r](path);
    return d;
}

// ---- The pool ----

struct Task {
    // Index into mNames, not a photo number.
    int name;
    // Index into kRead.
    int reader;
};

// Holds the name list and the reference map by reference, so both must outlive the pool.
class Pool {
public:
    Pool(const std::vector<Name>& names, const std::map<int, std::vector<Digests>>& reference, FILE* progress)
        : mNames(names), mReference(reference), mProgress(progress) {
        // Only paths whose names are marked edited are collected, once each, for the rewriter's
        // turns.
        for (const Name& name : names)
            if (name.edited && std::find(mEdited.begin(), mEdited.end(), name.path) == mEdited.end())
                mEdited.push_back(name.path);
    }

    void startCore(int core) {
        // Core threads block on mChanged between bursts until stop.
        for (int i = 0; i < core; ++i) mCore.emplace_back([this] { work(true); });
    }

    // One burst: every name once, in an order and with readers set by `cycle`; the pool
    // grows to `most` threads while photos wait. Returns the photos read a second, and
    // sets `*peak` (MB) and `*threads`.
    double burst(int cycle, int most, double* peak, int* threads) {
        std::vector<Task> tasks;
        // The seed depends only on the cycle, so each cycle's order and choice of readers are the
        // same in every run.
        uint32_t x = 2654435761u * uint32_t(cycle + 1);
        for (int i = 0; i < int(mNames.size()); ++i) {
            x = x * 1103515245u + 12345u;
            tasks.push_back({i, int((x >> 16) % kReaders)});
        }
        // Shuffles the tasks with the same generator, swapping each slot with an earlier or equal
        // one.
        for (size_t i = tasks.size(); i > 1; --i) {
            x = x * 1103515245u + 12345u;
            std::swap(tasks[i - 1], tasks[(x >> 8) % i]);
        }
        // The rewriter's read-backs also go through check, so they count toward the rate as well.
        const long readsBefore = mReads.load();
        resetHighWater();
        double sampled = residentMb();
        const Clock::time_point start = Clock::now();
        {
            std::lock_guard<std::mutex> guard(mLock);
            // The queue and mBurst are set together under the lock before notifying, so woken
            // threads see both.
            mQueue.assign(tasks.begin(), tasks.end());
            mBurst = true;
            mChanged.notify_all();
        }
        // Started only after mBurst is true; otherwise its loop would exit at once.
        std::thread rewriter([this] { rewrite(); });
        std::vector<std::thread> extra;
        *threads = int(mCore.size());
        for (;;) {
            {
                std::unique_lock<std::mutex> guard(mLock);
                // mBusy is raised under the lock before a task leaves the queue's lock, so a read
                // in progress keeps the burst open.
                if (mQueue.empty() && mBusy == 0) break;
                // At most one extra thread is added per 5 ms pass, and only while tasks wait.
                if (!mQueue.empty() && int(mCore.size() + extra.size()) < most) {
                    extra.emplace_back([this] { work(false); });
                    *threads = std::max(*threads, int(mCore.size() + extra.size()));
                }
            }
            liblog_capture_take();
            // Kernel high-water mark and polled resident size are both kept; the larger becomes
            // the peak.
            sampled = std::max(sampled, residentMb());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        {
            std::lock_guard<std::mutex> guard(mLock);
            // Clearing mBurst wakes the rewriter out of its 50 ms wait.
            mBurst = false;
            mChanged.notify_all();
        }
        rewriter.join();
        // Extra threads return once they find the queue empty.
        for (std::thread& t : extra) t.join();
        liblog_capture_take();
        *peak = std::max(sampled, highWaterMb());
        return double(mReads.load() - readsBefore) / seconds;
    }

    void stop() {
        {
            std::lock_guard<std::mutex> guard(mLock);
            // Core threads return only once the queue is empty and mStop is set.
            mStop = true;
            mChanged.notify_all();
        }
        for (std::thread& t : mCore) t.join();
        mCore.clear();
    }

    long reads() const { return mReads.load(); }
    long wrong() const { return mWrong.load(); }
    long rewrites() const { return mRewrites.load(); }

private:
    // A core thread waits for work; another ends once no photo waits.
    void work(bool core) {
        std::unique_lock<std::mutex> guard(mLock);
        for (;;) {
            if (mQueue.empty()) {
                // A non-core thread ends at the first empty queue; a core thread waits unless
                // stopping.
                if (!core || mStop) return;
                mChanged.wait(guard);
                continue;
            }
            const Task task = mQueue.front();
            mQueue.pop_front();
            ++mBusy;
            guard.unlock();
            // mNames is never modified, so it is read without the lock.
            const Name& name = mNames[size_t(task.name)];
            // State -1 lets a reader's digest match either record of a rewritten photo, since a
            // rewrite may land between reads.
            check(name.photo, task.reader, kRead[task.reader](name.path), name.path, -1);
            guard.lock();
            --mBusy;
        }
    }

    // Rewrites the depth record of each photo kept for it in turn, a rewrite every 50 ms
    // while the burst lasts, and reads back what it wrote.
    void rewrite() {
        std::unique_lock<std::mutex> guard(mLock);
        for (size_t turn = 0; mBurst && !mEdited.empty(); ++turn) {
            guard.unlock();
            // Taken by reference; mEdited does not change once the pool is built.
            const std::string& path = mEdited[turn % mEdited.size()];
            // The state flips after each full pass over mEdited: with 3 paths, turns 0–2 write
            // state 0, turns 3–5 write state 1, and turn 6 writes state 0 again.
            const int state = int(turn / mEdited.size() % 2);
            rewriteDepth(path, state);
            ++mRewrites;
            const auto it = std::find_if(mNames.begin(), mNames.end(), [&](const Name& n) { return n.path == path; });
            // The read-back uses the depth reader and the state just written, so only that state's
            // reference matches it.
            check(it->photo, 0, readDepth(path), path, state);
            guard.lock();
            // The predicate ends the wait early once the burst ends.
            mChanged.wait_for(guard, std::chrono::milliseconds(50), [this] { return !mBurst; });
        }
    }

    // Counts a read; wrong unless it gave the reference (for a photo that is rewritten,
    // either record, or the one of `state` when it is known).
    void check(int photo, int reader, uint64_t digest, const std::string& path, int state) {
        ++mReads;
        const auto it = mReference.find(photo);
        bool right = false;
        // A photo missing from the reference never reads right.
        if (it != mReference.end())
            for (size_t s = 0; s < it->second.size(); ++s)
                right = right || ((state < 0 || int(s) == state) && it->second[s][size_t(reader)] == digest);
        if (right) return;
        // Only the first 10 wrong reads are printed; the count keeps going.
        if (++mWrong <= 10)
            fprintf(mProgress, "gallery: wrong %s read of %s (photo %d)\n", kReaderNames[reader], path.c_str(), photo);
    }

    const std::vector<Name>& mNames;
    const std::map<int, std::vector<Digests>>& mReference;
    FILE* mProgress;
    std::vector<std::string> mEdited;
    std::mutex mLock;
    std::condition_variable mChanged;
    std::deque<Task> mQueue;
    int mBusy = 0;
    bool mBurst = false, mStop = false;
    std::vector<std::thread> mCore;
    // Updated without the lock.
    std::atomic<long> mReads{0}, mWrong{0}, mRewrites{0};
};

bool readReference(const std::string& path, std::map<int, std::vector<Digests>>* reference) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        int photo = 0;
        std::string state;
        Digests d{};
        // The state token is read but not kept; row order per photo stands for the state, so A
        // then B lines map to kTouch index 0 then 1.
        if (!(fields >> photo >> state)) return false;
        // std::hex stays set on the stream after the first value, so all five digests parse as
        // hex.
        for (uint64_t& value : d)
            if (!(fields >> std::hex >> value)) return false;
        (*reference)[photo].push_back(d);
    }
    // A single malformed line fails the whole file, and so does an empty one.
    return !reference->empty();
}

}  // namespace

bool readList(const std::string& path, std::vector<Name>* names) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Name name{0, false, {}};
        int edited = 0;
        // The path is the rest of the line after the leading whitespace, so it may contain spaces.
        if (!(fields >> name.photo >> edited) || !(fields >> std::ws) || !std::getline(fields, name.path)) return false;
        name.edited = edited != 0;
        names->push_back(name);
    }
    return !names->empty();
}

int runReference(const std::string& list) {
    std::vector<Name> names;
    if (!readList(list, &names)) return 1;
    liblog_capture_begin();
    std::map<int, bool> seen;
    for (const Name& name : names) {
        // Links share a photo number, so each photo is read once, through its first name.
        if (seen[name.photo]) continue;
        seen[name.photo] = true;
        std::vector<std::pair<const char*, Digests>> states;
        if (name.edited) {
            // Each record is written twice first, so that the photo is in the form the
            // rewrites keep it in.
            for (int state : {0, 1, 0}) rewriteDepth(name.path, state);
            states.emplace_back("A", readAll(name.path));
            rewriteDepth(name.path, 1);
            states.emplace_back("B", readAll(name.path));
        } else {
            states.emplace_back("-", readAll(name.path));
        }
        for (const auto& state : states) {
            printf("%d %s", name.photo, state.first);
            for (uint64_t d : state.second) printf(" %llx", static_cast<unsigned long long>(d));
            printf("\n");
        }
        // Drains the captured library log after each photo.
        liblog_capture_take();
    }
    return 0;
}

int runPool(const std::string& list, const std::string& referencePath, const Settings& settings) {
    std::vector<Name> names;
    std::map<int, std::vector<Digests>> reference;
    if (!readList(list, &names) || !readReference(referencePath, &reference)) return 1;
    liblog_capture_begin();
    Pool pool(names, reference, settings.progress);
    pool.startCore(settings.core);
    // Measured after the core threads have started.
    const double before = residentMb();
    struct Cycle {
        double peak, idle, rate;
        int threads;
    };
    std::vector<Cycle> cycles;
    for (int c = 0; c < settings.cycles; ++c) {
        Cycle cycle{};
        cycle.rate = pool.burst(c, settings.most, &cycle.peak, &cycle.threads);
        // The idle figure is taken after the full wait, with only the core threads left waiting.
        std::this_thread::sleep_for(std::chrono::seconds(settings.idleSeconds));
        liblog_capture_take();
        cycle.idle = residentMb();
        fprintf(settings.progress, "gallery: cycle %d: peak %.0f MB, idle %.0f MB, %.1f photos/s, %d threads; %ld reads, %ld wrong\n",
                c + 1, cycle.peak, cycle.idle, cycle.rate, cycle.threads, pool.reads(), pool.wrong());
        cycles.push_back(cycle);
    }
    // Joins the core threads; every burst has already emptied the queue.
    pool.stop();
    printf("%g %ld %ld %ld %d", before, pool.reads(), pool.wrong(), pool.rewrites(), settings.cycles);
    for (const Cycle& c : cycles) printf(" %g %g %g %d", c.peak, c.idle, c.rate, c.threads);
    printf("\n");
    return 0;
}

}  // namespace gallerypool
