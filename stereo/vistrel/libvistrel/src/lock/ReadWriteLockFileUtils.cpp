#define LOG_TAG "Vistrel/ReadWriteLockFileUtils"

#include "lock/ReadWriteLockFileUtils.h"

#include <cstring>
#include <cutils/trace.h>
#include <log/log.h>
#include <memory>

namespace stereo {

namespace {

std::mutex gRegistryLock;

// Holds of the calling thread per path, so that unlock releases only what this thread took.
std::map<std::string, int>& threadHolds() {
    thread_local std::map<std::string, int> holds;
    return holds;
}

void destroyEntry(std::map<std::string, StereoRWLock*>& registry,
                  std::map<std::string, StereoRWLock*>::iterator it) {
    pthread_rwlock_destroy(&it->second->rwLock);
    delete it->second;
    registry.erase(it);
}

int32_t useCount(StereoRWLock* entry) {
    std::lock_guard<std::mutex> count(entry->countLock);
    return entry->useCount;
}

int32_t releaseUse(StereoRWLock* entry) {
    std::lock_guard<std::mutex> count(entry->countLock);
    return --entry->useCount;
}

}  // namespace

std::map<std::string, StereoRWLock*> ReadWriteLockFileUtils::sLockCollections;

bool ReadWriteLockFileUtils::readLock(const std::string& path) {
    android::ScopedTrace trace(ATRACE_TAG_BIT14, ">>>>ReadWriteLockFileUtils-readLock");
    return lock(path, false);
}

bool ReadWriteLockFileUtils::writeLock(const std::string& path) {
    android::ScopedTrace trace(ATRACE_TAG_BIT14, ">>>>ReadWriteLockFileUtils-writeLock");
    return lock(path, true);
}

bool ReadWriteLockFileUtils::lock(const std::string& path, bool exclusive) {
    StereoRWLock* entry = nullptr;
    {
        std::lock_guard<std::mutex> guard(gRegistryLock);
        auto it = sLockCollections.find(path);
        if (it == sLockCollections.end()) {
            std::unique_ptr<StereoRWLock> fresh(new StereoRWLock);
            const int rc = pthread_rwlock_init(&fresh->rwLock, nullptr);
            if (rc != 0) {
                ALOGE("<%s> cannot create lock, path: %s, error: %s", exclusive ? "writeLock" : "readLock",
                      path.c_str(), strerror(rc));
                return false;
            }
            it = sLockCollections.emplace(path, fresh.get()).first;
            fresh.release();
        }
        entry = it->second;
        ++entry->waiters;  // keeps the entry alive until the wait below ends
    }

    const int rc = exclusive ? pthread_rwlock_wrlock(&entry->rwLock) : pthread_rwlock_rdlock(&entry->rwLock);
    if (rc == 0) {
        std::lock_guard<std::mutex> count(entry->countLock);
        ++entry->useCount;
    }

    std::lock_guard<std::mutex> guard(gRegistryLock);
    --entry->waiters;
    if (rc != 0) {
        ALOGE("<%s> lock failed, path: %s, error: %s", exclusive ? "writeLock" : "readLock", path.c_str(),
              strerror(rc));
        auto it = sLockCollections.find(path);
        if (it != sLockCollections.end() && it->second == entry && entry->waiters == 0 && useCount(entry) <= 0)
            destroyEntry(sLockCollections, it);
        return false;
    }
    ++threadHolds()[path];
    return true;
}

void ReadWriteLockFileUtils::unlock(const std::string& path) {
    android::ScopedTrace trace(ATRACE_TAG_BIT14, ">>>>ReadWriteLockFileUtils-unlock");
    auto& holds = threadHolds();
    auto held = holds.find(path);
    std::lock_guard<std::mutex> guard(gRegistryLock);
    auto it = sLockCollections.find(path);
    if (it == sLockCollections.end()) return;
    if (held == holds.end()) {
        ALOGE("<unlock> the calling thread holds no lock on %s", path.c_str());
        return;
    }
    StereoRWLock* entry = it->second;
    const int rc = pthread_rwlock_unlock(&entry->rwLock);
    if (rc != 0) {
        ALOGE("<unlock> unlock failed, path: %s, error: %s", path.c_str(), strerror(rc));
        return;
    }
    if (--held->second == 0) holds.erase(held);
    if (releaseUse(entry) <= 0 && entry->waiters == 0) destroyEntry(sLockCollections, it);
}

size_t ReadWriteLockFileUtils::entryCount() {
    std::lock_guard<std::mutex> guard(gRegistryLock);
    return sLockCollections.size();
}

}  // namespace stereo
