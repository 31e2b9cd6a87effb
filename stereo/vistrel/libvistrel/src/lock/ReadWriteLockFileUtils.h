// In-process reader/writer locks keyed by the path text: reads of a photo share its
// lock, a rewrite holds it alone. Two spellings of one file are two locks.
#pragma once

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
    int32_t waiters = 0;   // threads between lookup and acquisition (registry mutex)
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

    // Number of registry entries (for tests).
    static size_t entryCount();

private:
    static bool lock(const std::string& path, bool exclusive);

    static std::map<std::string, StereoRWLock*> sLockCollections;
};

// Holds a path lock for a scope.
class ScopedPathLock {
public:
    ScopedPathLock(const std::string& path, bool exclusive)
        : mPath(path), mHeld(exclusive ? ReadWriteLockFileUtils::writeLock(path)
                                       : ReadWriteLockFileUtils::readLock(path)) {}
    ~ScopedPathLock() {
        if (mHeld) ReadWriteLockFileUtils::unlock(mPath);
    }
    ScopedPathLock(const ScopedPathLock&) = delete;
    ScopedPathLock& operator=(const ScopedPathLock&) = delete;
    bool held() const { return mHeld; }

private:
    const std::string mPath;
    const bool mHeld;
};

}  // namespace stereo
