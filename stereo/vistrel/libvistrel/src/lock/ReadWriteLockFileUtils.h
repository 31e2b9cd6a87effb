// In-process reader/writer locks keyed by the path text: reads of a photo share its
// lock, a rewrite holds it alone. Two spellings of one file are two locks.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <pthread.h>
#include <string>

namespace stereo {

struct StereoRWLock {
    pthread_rwlock_t rwLock;
    std::mutex countLock;  // guards useCount
    int32_t useCount = 0;  // threads holding rwLock
    // Guarded by the registry mutex:
    int32_t waiters = 0;          // threads between lookup and acquisition
    int32_t unlockedReaders = 0;  // readers that go on without rwLock
    bool inPlaceWrite = false;    // the file is being written in place
};

class ReadWriteLockFileUtils {
public:
    // Block until the calling thread holds the path's lock shared / exclusively. A
    // failure of the platform lock is logged and returns false without a lock.
    static bool readLock(const std::string& path);
    static bool writeLock(const std::string& path);
    // Releases one hold of the calling thread on the path and removes the entry once
    // nobody holds or waits for it. A thread without a hold on the path changes nothing.
    static void unlock(const std::string& path);

    // A reader whose lock failed still reads, since a replaced file is never seen half
    // written; a file written in place is, so such a reader waits while the path is
    // being written in place, and an in-place write waits until such readers are done.
    static void beginUnlockedRead(const std::string& path);
    static void endUnlockedRead(const std::string& path);
    static void beginInPlaceWrite(const std::string& path);
    static void endInPlaceWrite(const std::string& path);

    // Number of registry entries (for tests).
    static size_t entryCount();

private:
    static bool lock(const std::string& path, bool exclusive);
    // The path's entry, made when missing; the caller holds the registry mutex.
    static StereoRWLock* entryOf(const std::string& path, const char* operation);

    // Never destroyed: threads may still read while the process exits.
    static std::map<std::string, StereoRWLock*>& sLockCollections;
};

// Holds a path lock for a scope. A reader whose lock fails goes on as an unlocked
// reader (see beginUnlockedRead).
class ScopedPathLock {
public:
    ScopedPathLock(const std::string& path, bool exclusive)
        : mPath(path),
          mExclusive(exclusive),
          mHeld(exclusive ? ReadWriteLockFileUtils::writeLock(path) : ReadWriteLockFileUtils::readLock(path)) {
        if (!mHeld && !mExclusive) ReadWriteLockFileUtils::beginUnlockedRead(mPath);
    }
    ~ScopedPathLock() {
        if (mHeld) ReadWriteLockFileUtils::unlock(mPath);
        else if (!mExclusive) ReadWriteLockFileUtils::endUnlockedRead(mPath);
    }
    ScopedPathLock(const ScopedPathLock&) = delete;
    ScopedPathLock& operator=(const ScopedPathLock&) = delete;
    bool held() const { return mHeld; }

private:
    const std::string mPath;
    const bool mExclusive;
    const bool mHeld;
};

// Marks a path as written in place for a scope.
class ScopedInPlaceWrite {
public:
    explicit ScopedInPlaceWrite(const std::string& path) : mPath(path) {
        ReadWriteLockFileUtils::beginInPlaceWrite(mPath);
    }
    ~ScopedInPlaceWrite() { ReadWriteLockFileUtils::endInPlaceWrite(mPath); }
    ScopedInPlaceWrite(const ScopedInPlaceWrite&) = delete;
    ScopedInPlaceWrite& operator=(const ScopedInPlaceWrite&) = delete;

private:
    const std::string mPath;
};

}  // namespace stereo
