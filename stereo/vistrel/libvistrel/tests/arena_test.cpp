// Per-thread arenas: sizes, first fit, thread separation, release, logs and traces, and
// the memory a thread keeps for its next requests.
#include <android/log.h>
#include <cutils/trace.h>
#include <cutils/trace_recorder.h>
#include <gtest/gtest.h>
#include <liblog/capture.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include "BufferManager.h"
#include "JpegBuilder.h"
#include "PhotoFixtures.h"
#include "TempDir.h"
#include "XmpProbe.h"
#include "Namespaces.h"
#include "util/Base64.h"
#include "buffer/ArenaReserve.h"
#include "meta/XmpWorker.h"
#include "Vistrel.h"

using stereo::ArenaReserve;
using stereo::BufferManager;
using stereo::StereoBuffer;
using stereo::XmpWorker;
namespace vt = stereo::testing;

namespace {

constexpr uint32_t kMiB = 1024 * 1024;
const char kTag[] = "Vistrel/BufferManager";

StereoBuffer take(uint32_t size) {
    StereoBuffer b;
    BufferManager::createBuffer(size, b);
    return b;
}

class ArenaTest : public ::testing::Test {
protected:
    void SetUp() override { BufferManager::releaseAll(); }
    void TearDown() override { BufferManager::releaseAll(); }
};

TEST_F(ArenaTest, BlockSizesAndFirstFit) {
    // Exactly 2 MiB comes from a shared-size block; one byte more gets its own block.
    StereoBuffer whole = take(BufferManager::BLOCK_SIZE);
    EXPECT_EQ(whole.size, BufferManager::BLOCK_SIZE);
    hostplatform::testing::LogCapture log;
    StereoBuffer big = take(BufferManager::BLOCK_SIZE + 1);
    EXPECT_EQ(big.size, BufferManager::BLOCK_SIZE + 1);
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_NE(log.entries()[0].text.find("totalSize: 2097153"), std::string::npos);
    BufferManager::releaseAll();

    // 1.5 MiB from the first block; 1 MiB needs a second block; 0.5 MiB fits the first.
    StereoBuffer a = take(3 * kMiB / 2);
    StereoBuffer b = take(kMiB);
    StereoBuffer c = take(kMiB / 2);
    EXPECT_EQ(c.data, a.data + a.size);
    EXPECT_TRUE(b.data < a.data || b.data >= a.data + BufferManager::BLOCK_SIZE);
}

TEST_F(ArenaTest, ConsecutiveRequestsAreAdjacentAndZeroConsumesNothing) {
    StereoBuffer zero = take(0);  // creates the first block
    EXPECT_EQ(zero.size, 0u);
    ASSERT_NE(zero.data, nullptr);
    StereoBuffer first = take(10);
    StereoBuffer second = take(7);
    EXPECT_EQ(first.data, zero.data);
    EXPECT_EQ(second.data, first.data + 10);
    EXPECT_EQ(take(0).data, second.data + 7);
}

TEST_F(ArenaTest, ThreadsNeverShareBlocksAndReleaseOnlyTheirOwn) {
    StereoBuffer mine = take(64);
    memset(mine.data, 0x5A, mine.size);
    StereoBuffer theirs;
    std::thread other([&] {
        theirs = take(64);
        memset(theirs.data, 0x11, theirs.size);
        BufferManager::releaseAll();  // frees only the other thread's blocks
    });
    other.join();
    EXPECT_TRUE(theirs.data < mine.data || theirs.data >= mine.data + BufferManager::BLOCK_SIZE);
    for (uint32_t i = 0; i < mine.size; ++i) ASSERT_EQ(mine.data[i], 0x5A);  // still valid (ASan)
}

// Exit codes of reuseOfAnEndedThreadsId(), apart from those of the C library and the
// sanitizers.
enum ReuseOutcome { kKept = 0, kWorkerReadFailed = 10, kReusedReadFailed = 11, kRecordChanged = 12, kIdNotReused = 13 };

// A worker reads the photo's stereo buffers and ends without releaseAll(); its record
// stays with this thread. Threads then come and go until the kernel gives one the
// worker's id (within `pidMax` threads and 3 s; in a PID namespace of the test's own the
// next id is set to the worker's); that thread reads the photo too, deletes its record
// and calls releaseAll(), as a client does. The worker's record must still hold its
// bytes.
int reuseOfAnEndedThreadsId(const std::string& path, const vt::Bytes& jps, long pidMax, bool ownNamespace) {
    // Arena blocks come straight from mmap and go back to the system when freed, so that
    // reading a block freed too early faults instead of finding its old bytes.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    std::unique_ptr<stereo::StereoBufferInfo> kept;
    pid_t workerId = 0;
    std::thread([&] {
        workerId = gettid();
        kept.reset(stereo::Vistrel().readStereoBufferInfo(path));
    }).join();
    if (!kept || vt::copy(kept->jpsBuffer) != jps) return kWorkerReadFailed;

    bool reused = false, readThere = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (long started = 0; !reused && started < pidMax && std::chrono::steady_clock::now() < deadline; ++started) {
        if (ownNamespace) vt::steerNextThreadId(workerId);
        std::thread([&] {
            if (gettid() != workerId) return;
            reused = true;
            std::unique_ptr<stereo::StereoBufferInfo> own(stereo::Vistrel().readStereoBufferInfo(path));
            readThere = own && vt::copy(own->jpsBuffer) == jps;
            own.reset();
            BufferManager::releaseAll();
        }).join();
    }
    if (!reused) return kIdNotReused;
    if (!readThere) return kReusedReadFailed;
    return vt::copy(kept->jpsBuffer) == jps ? kKept : kRecordChanged;
}

TEST_F(ArenaTest, AThreadGivenAnEndedThreadsIdKeepsToItsOwnArena) {
    vt::TempDir dir;
    const std::string path = dir.file("IMG_1.jpg");
    vt::CaptureInputs in = vt::captureInputs(vt::JpegBuilder::plain());
    vt::writeFile(path, vt::capturePhoto(in, false));
    BufferManager::releaseAll();
    long pidMax = 0;
    std::ifstream("/proc/sys/kernel/pid_max") >> pidMax;
    ASSERT_GT(pidMax, 0);

    // In a PID namespace of its own the worker's id is handed out again at once; in an
    // ordinary process only once the kernel's ids have wrapped around.
    const std::string outcome = vt::inOwnPidNamespace(
        [&](bool ownNamespace) { return reuseOfAnEndedThreadsId(path, in.jps, pidMax, ownNamespace); });
    if (outcome == "exit " + std::to_string(kIdNotReused))
        GTEST_SKIP() << "the kernel did not give the worker's id to another thread within 3 s (pid_max " << pidMax
                     << "; in a PID namespace of the test's own, which needs root or user namespaces, it comes "
                        "back at once)";
    EXPECT_EQ(outcome, "exit " + std::to_string(kKept))
        << "10: the worker's read failed, 11: the read on the reused id failed, 12: the worker's record changed";
}

TEST_F(ArenaTest, ReleaseLogsTracesAndWarnsWhenEmpty) {
    hostplatform::testing::TraceRecorder trace(ATRACE_TAG_BIT14);
    take(100);
    take(BufferManager::BLOCK_SIZE + 5);
    hostplatform::testing::LogCapture log;
    BufferManager::releaseAll();
    EXPECT_TRUE(log.contains(ANDROID_LOG_INFO, kTag, "<~StereoBigBuffer> delete StereoBigBuffer, totalSize = 2097152"));
    EXPECT_TRUE(log.contains(ANDROID_LOG_INFO, kTag, "<~StereoBigBuffer> delete StereoBigBuffer, totalSize = 2097157"));
    log.clear();
    BufferManager::releaseAll();
    EXPECT_TRUE(log.contains(ANDROID_LOG_WARN, kTag, "cannot pop buffers"));
    EXPECT_EQ(trace.begun(), (std::vector<std::string>{">>>>BufferManager-releaseAll", ">>>>BufferManager-releaseAll"}));
    EXPECT_TRUE(trace.balanced());
}

// A thread that reads photo after photo reuses the memory it had: the file of the next
// photo of a size it has seen lands in memory already mapped and written, not in fresh
// memory that the system maps and zeroes again; so do the shared-size blocks.
TEST_F(ArenaTest, ReleasedMemoryServesTheThreadsNextRequests) {
    const uint32_t photo = 5 * kMiB + 123;
    StereoBuffer first = take(photo);
    StereoBuffer small = take(1000);
    memset(first.data, 0xA5, first.size);
    memset(small.data, 0x5A, small.size);
    BufferManager::releaseAll();

    hostplatform::testing::LogCapture log;
    StereoBuffer again = take(photo - 4096);  // about the same size
    StereoBuffer smallAgain = take(1000);
    EXPECT_EQ(again.data, first.data);
    EXPECT_EQ(smallAgain.data, small.data);
    // Not mapped afresh: what the last read wrote is still there (fresh memory is zero).
    EXPECT_EQ(again.data[0], 0xA5);
    EXPECT_EQ(again.data[again.size - 1], 0xA5);
    EXPECT_EQ(smallAgain.data[999], 0x5A);
    // The blocks are as before: a block of exactly the request, its log lines.
    ASSERT_EQ(log.entries().size(), 2u);
    EXPECT_NE(log.entries()[0].text.find(", totalSize: " + std::to_string(photo - 4096)), std::string::npos);
    EXPECT_NE(log.entries()[1].text.find(", totalSize: 2097152"), std::string::npos);
    BufferManager::releaseAll();
    EXPECT_TRUE(log.contains(ANDROID_LOG_INFO, kTag,
                             "<~StereoBigBuffer> delete StereoBigBuffer, totalSize = " + std::to_string(photo - 4096)));
}

// What a thread keeps is bounded by its recent needs: memory that its recent releases
// did not use goes back, and so does everything above the largest recent need.
TEST_F(ArenaTest, KeptMemoryGoesBackOnceUnused) {
    take(20 * kMiB);
    take(100);
    BufferManager::releaseAll();
    EXPECT_GE(ArenaReserve::keptBytes(), 22 * kMiB);
    // Smaller photos from now on: the 20 MiB is not needed by any of the next releases.
    for (unsigned i = 0; i < ArenaReserve::kKeptCycles + 1; ++i) {
        take(3 * kMiB);
        take(100);
        BufferManager::releaseAll();
        EXPECT_LE(ArenaReserve::keptBytes(), 24 * kMiB) << "release " << i;
    }
    EXPECT_LE(ArenaReserve::keptBytes(), 6 * kMiB);
    EXPECT_GE(ArenaReserve::keptBytes(), 3 * kMiB);  // what the recent reads need stays
    EXPECT_EQ(ArenaReserve::inUseBytes(), 0u);
}

// What a thread keeps stays in the reserve when it ends, for the threads that follow: a
// new thread's first read of a photo size the process has seen writes into memory already
// mapped (buffers that a thread never released stay, see
// AThreadGivenAnEndedThreadsIdKeepsToItsOwnArena).
TEST_F(ArenaTest, AnEndingThreadLeavesWhatItKeptToTheNextThreads) {
    const size_t before = ArenaReserve::systemBytes();
    size_t keptThere = 0, systemThere = 0;
    std::thread([&] {
        for (int photo = 0; photo < 2; ++photo) {
            StereoBuffer file = take(9 * kMiB);
            memset(file.data, 0xC3, file.size);
            take(100);
            BufferManager::releaseAll();
        }
        keptThere = ArenaReserve::keptBytes();
        systemThere = ArenaReserve::systemBytes();
    }).join();
    EXPECT_GE(keptThere, 11 * kMiB);
    EXPECT_GE(systemThere, before + 11 * kMiB);
    EXPECT_EQ(ArenaReserve::systemBytes(), systemThere);
    EXPECT_GE(ArenaReserve::keptTotal(), 11 * kMiB);
    size_t systemNext = 0;
    uint8_t lastByte = 0;
    std::thread([&] {
        StereoBuffer again = take(9 * kMiB);
        lastByte = again.data[again.size - 1];
        systemNext = ArenaReserve::systemBytes();
        BufferManager::releaseAll();
        BufferManager::releaseAll();  // nothing in use: what this thread kept goes back
    }).join();
    EXPECT_EQ(systemNext, systemThere);  // no memory mapped afresh:
    EXPECT_EQ(lastByte, 0xC3);           // what the ended thread wrote is still there
}

// ---- The memory kept for reuse is bounded for the whole process ----

// Sets how long kept memory may lie unused, and how long the toolkit's workers wait for
// more work, for the life of the object.
class ScopedIdleLimit {
public:
    explicit ScopedIdleLimit(std::chrono::milliseconds limit) {
        ArenaReserve::setIdleLimit(limit);
        XmpWorker::setIdleLimit(limit);
    }
    ~ScopedIdleLimit() {
        ArenaReserve::setIdleLimit(std::chrono::seconds(ArenaReserve::kIdleSeconds));
        XmpWorker::setIdleLimit(std::chrono::milliseconds(XmpWorker::kIdleMilliseconds));
    }
};

// Whether the library keeps nothing for reuse and has no worker of the toolkit's left:
// what an idle process comes to once the idle limits passed.
bool idleReached() { return ArenaReserve::keptTotal() == 0 && XmpWorker::running() == 0; }

// A photo whose stereo-buffers read loads the file and copies a JPS payload of `jpsSize`
// bytes: what a read of a large photo needs, in small.
struct LargePhoto {
    vt::TempDir dir;
    std::string path = dir.file("IMG_large.jpg");
    size_t jpsSize;
    explicit LargePhoto(size_t jps) : jpsSize(jps) {
        vt::CaptureInputs in = vt::captureInputs(vt::JpegBuilder::plain());
        in.jps = vt::pattern(jps, 31);
        vt::writeFile(path, vt::capturePhoto(in, false));
        BufferManager::releaseAll();
        BufferManager::releaseAll();  // and what this thread kept goes back
    }
};

// A gallery's pool: `threads` threads each make one `read` (true when it read right), at
// most `atOnce` at a time, and release their arena as a client does; then they wait for
// work without calling the library until `whileIdle` returns. Gives the most memory the
// reserve had from the system while a read's record was alive (beyond what it had before
// the pool; `read` returns with its record alive and gets the reserve's count then), and
// the number of good reads.
struct PoolOutcome {
    size_t peak = 0;
    int goodReads = 0;
};
using PoolRead = std::function<bool(size_t* systemWhileAlive)>;
PoolOutcome readInPool(const PoolRead& read, int threads, int atOnce, const std::function<void()>& whileIdle) {
    const size_t before = ArenaReserve::systemBytes();
    std::mutex lock;
    std::condition_variable changed;
    int reading = 0, done = 0;
    bool finish = false;
    PoolOutcome outcome;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [&] { return reading < atOnce; });
            ++reading;
            guard.unlock();
            size_t system = 0;
            const bool good = read(&system);
            BufferManager::releaseAll();
            guard.lock();
            outcome.peak = std::max(outcome.peak, system > before ? system - before : 0);
            outcome.goodReads += good ? 1 : 0;
            --reading;
            ++done;
            changed.notify_all();
            changed.wait(guard, [&] { return finish; });
        });
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return done == threads; });
    }
    whileIdle();
    {
        std::lock_guard<std::mutex> guard(lock);
        finish = true;
        changed.notify_all();
    }
    for (std::thread& thread : pool) thread.join();
    return outcome;
}

// The pool reading a LargePhoto's stereo buffers.
PoolOutcome readInPool(const LargePhoto& photo, int threads, int atOnce, const std::function<void()>& whileIdle) {
    return readInPool(
        [&photo](size_t* system) {
            std::unique_ptr<stereo::StereoBufferInfo> info(stereo::Vistrel().readStereoBufferInfo(photo.path));
            *system = ArenaReserve::systemBytes();
            return info && info->jpsBuffer.size == photo.jpsSize;
        },
        threads, atOnce, whileIdle);
}

// Gives back all that the reserve keeps, so that a test starts from nothing kept. It
// returns once the memory is unmapped and the reserve's thread, which may have been
// unmapping some of it, has left: the count of what the reserve has from the system no
// longer changes under a measurement that follows.
void dropKept() { ArenaReserve::dropAllKept(); }

// Threads that read and then wait for work keep nothing beyond the idle limit, though
// none of them calls the library again: the memory leaves the process (the reserve's
// count of what it has from the system; the resident size would also count the C
// library's heaps and a sanitizer's shadow).
TEST_F(ArenaTest, AnIdlePoolGivesBackWhatItKeptWithoutFurtherCalls) {
    const LargePhoto photo(4 * kMiB);
    readInPool(photo, 8, 8, [] {});  // the toolkit's copies and the threads' heaps, once
    dropKept();
    const size_t systemBefore = ArenaReserve::systemBytes();
    size_t keptAtFirst = 0, systemIdle = 0;
    const PoolOutcome outcome = readInPool(photo, 8, 8, [&] {
        keptAtFirst = ArenaReserve::keptTotal();
        const ScopedIdleLimit idle(std::chrono::milliseconds(300));
        vt::within(std::chrono::seconds(10), [&] { return ArenaReserve::systemBytes() <= systemBefore; });
        systemIdle = ArenaReserve::systemBytes();
    });
    EXPECT_EQ(outcome.goodReads, 8);
    EXPECT_GE(outcome.peak, 8 * kMiB);  // at least one read of the file and its payload
    EXPECT_GT(keptAtFirst, 0u);         // kept for reuse, for a while
    EXPECT_LE(keptAtFirst, ArenaReserve::kKeptBytes);
    EXPECT_LE(systemIdle, systemBefore);  // mapped from the system and unmapped again
}

// Many threads of which few read at once need what those few need, plus what the
// process keeps; idle, they keep no more than the process's bound.
TEST_F(ArenaTest, ThePeakFollowsTheReadsInProgress) {
    const LargePhoto photo(3 * kMiB);
    dropKept();
    size_t oneRead = 0;
    std::thread([&] {
        const size_t before = ArenaReserve::systemBytes();
        std::unique_ptr<stereo::StereoBufferInfo> info(stereo::Vistrel().readStereoBufferInfo(photo.path));
        oneRead = ArenaReserve::systemBytes() - before;
        info.reset();
        BufferManager::releaseAll();
    }).join();
    ASSERT_GT(oneRead, 6 * kMiB);
    dropKept();
    const size_t systemBefore = ArenaReserve::systemBytes();
    size_t idle = 0;
    const PoolOutcome outcome = readInPool(photo, 24, 3, [&] { idle = ArenaReserve::systemBytes() - systemBefore; });
    EXPECT_EQ(outcome.goodReads, 24);
    EXPECT_LE(outcome.peak, 3 * oneRead + ArenaReserve::kKeptBytes)
        << "one read needs " << oneRead / kMiB << " MiB; the pool had " << outcome.peak / kMiB << " MiB";
    EXPECT_LE(idle, ArenaReserve::kKeptBytes);
}

// An app gives back what a thread keeps by calling releaseAll() on it with nothing in
// use; the log line stays.
TEST_F(ArenaTest, ReleaseWithNothingInUseGivesBackWhatTheThreadKeeps) {
    const size_t before = ArenaReserve::systemBytes();
    take(9 * kMiB);
    take(100);
    BufferManager::releaseAll();
    EXPECT_GE(ArenaReserve::keptBytes(), 12 * kMiB);
    hostplatform::testing::LogCapture log;
    BufferManager::releaseAll();
    EXPECT_TRUE(log.contains(ANDROID_LOG_WARN, kTag, "cannot pop buffers"));
    EXPECT_EQ(ArenaReserve::keptBytes(), 0u);
    EXPECT_LE(ArenaReserve::systemBytes(), before);
}

// The process's resident memory, from the kernel.
size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// A gallery's pool of 64 threads, 8 reading at once, each reading a photo with a large
// extended packet (a 9 MB clear image and a 6 MB depth map) and then waiting for work:
// the C library's heaps keep what the XMP toolkit parsed into them only while it is in
// use. Read from the process's resident size, with the library's own reserve emptied
// first.
TEST_F(ArenaTest, AnIdlePoolKeepsNoHeapOfTheToolkitsLargeParses) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(__GLIBC__)
    GTEST_SKIP() << "the C library's own allocator is what is measured";
#endif
    vt::TempDir dir;
    const std::string path = dir.file("IMG_large_xmp.jpg");
    const vt::Bytes clear = vt::pattern(9 * kMiB, 4);
    vt::writeFile(path, vt::packPhoto(vt::JpegBuilder::plain(),
                                      vt::packetWith({{stereo::ns::GIMAGE, "GImage", "Mime", "image/jpeg"}}),
                                      vt::packetWith({{stereo::ns::GIMAGE, "GImage", "Data",
                                                       stereo::Base64::encode(clear.data(), clear.size())}}),
                                      {{"JPSDATA", vt::pattern(4 * kMiB, 6)}}));
    vt::Bytes map = vt::pattern(6 * kMiB, 5);
    {
        stereo::StereoDepthInfo depth;
        depth.metaBufferWidth = 32;
        depth.depthMapWidth = 4096;
        depth.depthMap = vt::view(map);
        stereo::Vistrel().writeStereoDepthInfo(path, depth);
        BufferManager::releaseAll();
    }
    constexpr int kThreads = 64, kAtOnce = 8;
    const size_t before = residentBytes();
    size_t idleRise = 0;
    const PoolOutcome outcome = readInPool(
        [&](size_t* system) {
            std::unique_ptr<stereo::StereoDepthInfo> info(stereo::Vistrel().readStereoDepthInfo(path));
            *system = ArenaReserve::systemBytes();
            return info && info->depthMap.size == map.size();
        },
        kThreads, kAtOnce,
        [&] {
            const ScopedIdleLimit idle(std::chrono::milliseconds(1));
            vt::within(std::chrono::seconds(10), idleReached);
            idleRise = residentBytes() - std::min(before, residentBytes());
        });
    EXPECT_EQ(outcome.goodReads, kThreads);
    // Each parse takes several times the packet's 20 MB; without the trim, 100 MB or more
    // of it stayed in the heaps of the idle pool.
    EXPECT_LE(idleRise, 48u * kMiB) << "the idle pool holds " << idleRise / kMiB << " MiB more than before";
}

// A photo whose extended packet holds a clear image of `clearSize` bytes (as base64),
// and its read of the Google record.
struct ClearImagePhoto {
    vt::TempDir dir;
    std::string path = dir.file("IMG_clear.jpg");
    size_t clearSize;
    explicit ClearImagePhoto(size_t size) : clearSize(size) {
        const vt::Bytes clear = vt::pattern(size, 8);
        vt::writeFile(path, vt::packPhoto(vt::JpegBuilder::plain(),
                                          vt::packetWith({{stereo::ns::GIMAGE, "GImage", "Mime", "image/jpeg"}}),
                                          vt::packetWith({{stereo::ns::GIMAGE, "GImage", "Data",
                                                           stereo::Base64::encode(clear.data(), clear.size())}}),
                                          {}));
    }
    bool read(size_t* system) const {
        std::unique_ptr<stereo::GoogleStereoInfo> info(stereo::Vistrel().readGoogleStereoInfo(path));
        *system = ArenaReserve::systemBytes();
        return info && info->clearImage.size == clearSize;
    }
};

// A thread that reads photos of a packet of a couple of hundred kilobytes (parsed on the
// thread itself) again and again reads into memory it already has: the C library keeps
// what the toolkit frees for the next read instead of handing its heap's top back to the
// system and faulting it in afresh at every read (as it did when nothing of the
// library's had raised its thresholds: 1.3 to 2.5 times as long a read). Read from the
// thread's own count of page faults.
TEST_F(ArenaTest, RepeatedReadsOfAMidSizedPacketFaultInNoFreshMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(__GLIBC__)
    GTEST_SKIP() << "the C library's own allocator is what is measured";
#endif
    const ClearImagePhoto photo(150 * 1024);
    constexpr int kReads = 20;
    long faults = 0;
    std::thread([&] {
        size_t system = 0;
        for (int i = 0; i < 5; ++i) EXPECT_TRUE(photo.read(&system));
        BufferManager::releaseAll();
        rusage before{}, after{};
        getrusage(RUSAGE_THREAD, &before);
        for (int i = 0; i < kReads; ++i) {
            EXPECT_TRUE(photo.read(&system));
            BufferManager::releaseAll();
        }
        getrusage(RUSAGE_THREAD, &after);
        faults = after.ru_minflt - before.ru_minflt;
    }).join();
    EXPECT_LT(faults, 10 * kReads) << faults / kReads << " page faults a read";
}

// A gallery of mixed photos: once a large packet has been parsed (its parser's blocks,
// freed, raise the C library's thresholds, so that later blocks of up to tens of
// megabytes stay in the thread heaps), a pool of threads reads photos of 1.3 MB packets
// and waits for work. The C library keeps the tops of their heaps for good unless the
// library gives them back: read from the process's resident size, with the library's own
// reserve emptied first.
TEST_F(ArenaTest, AnIdlePoolKeepsNoHeapTopsAfterALargePacketRaisedTheThresholds) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(__GLIBC__)
    GTEST_SKIP() << "the C library's own allocator is what is measured";
#endif
    const ClearImagePhoto large(6 * kMiB), medium(kMiB);
    size_t system = 0;
    std::thread([&] {
        EXPECT_TRUE(large.read(&system));
        BufferManager::releaseAll();
    }).join();
    constexpr int kThreads = 16;
    const ScopedIdleLimit idle(std::chrono::milliseconds(1));
    vt::within(std::chrono::seconds(10), idleReached);
    const size_t before = residentBytes();
    size_t idleRise = 0;
    const PoolOutcome outcome = readInPool([&](size_t* system) { return medium.read(system); }, kThreads, kThreads,
                                           [&] {
                                               vt::within(std::chrono::seconds(10), idleReached);
                                               idleRise = residentBytes() - std::min(before, residentBytes());
                                           });
    EXPECT_EQ(outcome.goodReads, kThreads);
    // Each parse leaves several megabytes at the top of its thread's heap: 16 threads
    // kept about 100 MB of them.
    EXPECT_LE(idleRise, 24u * kMiB) << "the idle pool holds " << idleRise / kMiB << " MiB more than before";
}

}  // namespace
