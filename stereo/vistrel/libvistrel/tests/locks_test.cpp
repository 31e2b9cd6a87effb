// Per-path reader/writer locks.
#include <android/log.h>
#include <cutils/trace.h>
#include <cutils/trace_recorder.h>
#include <gtest/gtest.h>
#include <liblog/capture.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "lock/ReadWriteLockFileUtils.h"

using stereo::ReadWriteLockFileUtils;

namespace {

// The tag that the relocking case matches its logged error under.
const char kTag[] = "Vistrel/ReadWriteLockFileUtils";

// Lets a thread take a lock and reports when it got it.
class Locker {
public:
    // The thread starts inside the initializer and sets mHeld only once its lock call has
    // returned, then polls mRelease every millisecond before unlocking from the same thread.
    Locker(const std::string& path, bool exclusive)
        : mThread([this, path, exclusive] {
              exclusive ? ReadWriteLockFileUtils::writeLock(path) : ReadWriteLockFileUtils::readLock(path);
              mHeld = true;
              while (!mRelease) std::this_thread::sleep_for(std::chrono::milliseconds(1));
              ReadWriteLockFileUtils::unlock(path);
          }) {}
    // Joining sets mRelease first, so destroying a Locker, as reset() does in the first case,
    // gives back its lock and returns only after the unlock.
    ~Locker() { join(); }
    // Polls once a millisecond, so the default gives up after about two seconds and then returns
    // false.
    bool waitHeld(int ms = 2000) {
        for (int i = 0; i < ms && !mHeld; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return mHeld;
    }
    // True when the lock is still not taken after a short while.
    bool stillWaiting() {
        // Fifty milliseconds can only show that the lock was not taken within that time, not that
        // it never will be.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return !mHeld;
    }
    void release() { mRelease = true; }
    // Can be called more than once: a second call finds the thread no longer joinable, so the
    // destructor after an explicit join does nothing.
    void join() {
        mRelease = true;
        if (mThread.joinable()) mThread.join();
    }

private:
    // Members are built in declaration order, so these atomics exist before mThread, declared
    // last, starts a lambda that reads them.
    std::atomic<bool> mHeld{false};
    std::atomic<bool> mRelease{false};
    std::thread mThread;
};

TEST(PathLockTest, ReadersShareAndAWriterWaitsForBoth) {
    auto r1 = std::make_unique<Locker>("/p/a.jpg", false);
    auto r2 = std::make_unique<Locker>("/p/a.jpg", false);
    ASSERT_TRUE(r1->waitHeld());
    ASSERT_TRUE(r2->waitHeld());
    Locker writer("/p/a.jpg", true);
    EXPECT_TRUE(writer.stillWaiting());
    r1.reset();
    // The writer still waits because r2 keeps its shared hold.
    EXPECT_TRUE(writer.stillWaiting());
    r2.reset();
    EXPECT_TRUE(writer.waitHeld());
    writer.join();
    // Zero entries shows that a path's entry goes away once no thread holds or waits for it.
    EXPECT_EQ(ReadWriteLockFileUtils::entryCount(), 0u);
}

TEST(PathLockTest, AWriterBlocksReadersOfItsPathOnly) {
    ASSERT_TRUE(ReadWriteLockFileUtils::writeLock("/p/b.jpg"));
    Locker samePath("/p/b.jpg", false);
    Locker otherPath("/p/./b.jpg", false);  // another spelling is another lock
    EXPECT_TRUE(otherPath.waitHeld());
    EXPECT_TRUE(samePath.stillWaiting());
    ReadWriteLockFileUtils::unlock("/p/b.jpg");
    // The waiter obtains the lock; the entry lives on until the waiter unlocks.
    EXPECT_TRUE(samePath.waitHeld());
    // One entry for /p/b.jpg, now held by samePath, and one for the other spelling, held by
    // otherPath.
    EXPECT_EQ(ReadWriteLockFileUtils::entryCount(), 2u);
    samePath.join();
    otherPath.join();
    EXPECT_EQ(ReadWriteLockFileUtils::entryCount(), 0u);
}

TEST(PathLockTest, UnlockWithoutHoldChangesNothing) {
    ReadWriteLockFileUtils::unlock("/never/locked.jpg");
    EXPECT_EQ(ReadWriteLockFileUtils::entryCount(), 0u);
    ASSERT_TRUE(ReadWriteLockFileUtils::writeLock("/p/c.jpg"));
    hostplatform::testing::LogCapture log;
    std::thread([] { ReadWriteLockFileUtils::unlock("/p/c.jpg"); }).join();  // not the holder
    // The unlock from a thread that is not the holder is logged exactly once and releases nothing.
    EXPECT_EQ(log.entries().size(), 1u);
    Locker reader("/p/c.jpg", false);
    EXPECT_TRUE(reader.stillWaiting());  // still held by this thread
    ReadWriteLockFileUtils::unlock("/p/c.jpg");
    EXPECT_TRUE(reader.waitHeld());
}

TEST(PathLockTest, RelockingOnTheSameThreadFailsAndIsLogged) {
    hostplatform::testing::TraceRecorder trace(ATRACE_TAG_BIT14);
    ASSERT_TRUE(ReadWriteLockFileUtils::writeLock("/p/d.jpg"));
    hostplatform::testing::LogCapture log;
    EXPECT_FALSE(ReadWriteLockFileUtils::writeLock("/p/d.jpg"));
    EXPECT_TRUE(log.contains(ANDROID_LOG_ERROR, kTag,
                             "<writeLock> lock failed, path: /p/d.jpg, error: Resource deadlock avoided"));
    ReadWriteLockFileUtils::unlock("/p/d.jpg");
    EXPECT_EQ(ReadWriteLockFileUtils::entryCount(), 0u);
    // Both writeLock calls, the one that succeeded and the one that failed, begin a trace section,
    // and each section is ended.
    EXPECT_EQ(trace.begun(), (std::vector<std::string>{">>>>ReadWriteLockFileUtils-writeLock",
                                                      ">>>>ReadWriteLockFileUtils-writeLock",
                                                      ">>>>ReadWriteLockFileUtils-unlock"}));
    EXPECT_TRUE(trace.balanced());
}

// A reader whose lock fails reads anyway, but never while the photo is written in
// place: the in-place write waits for such readers, and they wait for it.
TEST(PathLockTest, UnlockedReadersAndInPlaceWritesExcludeEachOther) {
    const std::string path = "/p/e.jpg";
    std::atomic<bool> writing{false};
    auto inPlaceWriter = [&] {
        ReadWriteLockFileUtils::beginInPlaceWrite(path);
        writing = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        writing = false;
        ReadWriteLockFileUtils::endInPlaceWrite(path);
    };
    // This thread holds the write lock, so the read lock taken below on the same thread fails.
    ASSERT_TRUE(ReadWriteLockFileUtils::writeLock(path));
    std::thread writer;
    {
        stereo::ScopedPathLock reader(path, false);  // fails on this thread: read without it
        EXPECT_FALSE(reader.held());
        writer = std::thread(inPlaceWriter);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The writer thread has had 50 ms to start, yet it must not have begun while the unlocked
        // reader is still in scope.
        EXPECT_FALSE(writing) << "an in-place write began under an unlocked reader";
    }
    // Once the unlocked reader's scope ends, the in-place write may begin; this waits up to about
    // two seconds for it.
    for (int i = 0; i < 2000 && !writing; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(writing);
    {
        stereo::ScopedPathLock reader(path, false);  // waits for the in-place write to end
        EXPECT_FALSE(writing);
    }
    writer.join();
    // Gives back the write lock taken before the first reader.
    ReadWriteLockFileUtils::unlock(path);
    EXPECT_EQ(ReadWriteLockFileUtils::entryCount(), 0u);
}

}  // namespace
