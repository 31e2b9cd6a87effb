// Maps each path text to a pthread reader/writer lock and its bookkeeping, made on first use and
// destroyed once unused. readLock and writeLock register as waiters under the registry mutex,
// block on the pthread lock outside it, then record a hold for this thread that unlock consumes.
// Unlocked readers and in-place writers never touch the pthread lock; they gate each other through
// counters and one condition variable under the registry mutex.
#define LOG_TAG "Vistrel/ReadWriteLockFileUtils"

#include "lock/ReadWriteLockFileUtils.h"

#include <cstring>
#include <cutils/trace.h>
#include <log/log.h>
#include <memory>

#include "util/NeverDestroyed.h"

namespace stereo {

namespace {

// Guards the registry map and each entry's waiters, unlockedReaders and inPlaceWrite; gGateChanged
// waits on it.
std::mutex gRegistryLock;
// Signalled when an unlocked read or an in-place write ends. Never destroyed: threads
// may still wait on it while the process exits.
std::condition_variable& gGateChanged = neverDestroyed<std::condition_variable>();

// Holds of the calling thread per path, so that unlock releases only what this thread took.
std::map<std::string, int>& threadHolds() {
    // A count per path lets nested holds balance: two readLock calls give 2, the first unlock
    // leaves 1, the second erases the path.
    thread_local std::map<std::string, int> holds;
    return holds;
}

// Callers first check unused(), so nobody holds or waits on the pthread lock when it is destroyed.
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

// Nobody holds, waits for or reads through the entry; the registry mutex is held.
bool unused(StereoRWLock* entry) {
    return entry->waiters == 0 && entry->unlockedReaders == 0 && !entry->inPlaceWrite && useCount(entry) <= 0;
}

// Removes the path's entry when it is `entry` and unused; the registry mutex is held.
void destroyIfUnused(std::map<std::string, StereoRWLock*>& registry, const std::string& path, StereoRWLock* entry) {
    auto it = registry.find(path);
    // The pointer comparison removes the path only while it still maps to the entry this caller
    // used.
    if (it != registry.end() && it->second == entry && unused(entry)) destroyEntry(registry, it);
}

}  // namespace

std::map<std::string, StereoRWLock*>& ReadWriteLockFileUtils::sLockCollections =
    neverDestroyed<std::map<std::string, StereoRWLock*>>();

bool ReadWriteLockFileUtils::readLock(const std::string& path) {
    android::ScopedTrace trace(ATRACE_TAG_BIT14, ">>>>ReadWriteLockFileUtils-readLock");
    return lock(path, false);
}

bool ReadWriteLockFileUtils::writeLock(const std::string& path) {
    android::ScopedTrace trace(ATRACE_TAG_BIT14, ">>>>ReadWriteLockFileUtils-writeLock");
    return lock(path, true);
}

StereoRWLock* ReadWriteLockFileUtils::entryOf(const std::string& path, const char* operation) {
    auto it = sLockCollections.find(path);
    if (it != sLockCollections.end()) return it->second;
    // The unique_ptr frees the new entry when pthread_rwlock_init fails, so no half-made entry
    // enters the registry.
    std::unique_ptr<StereoRWLock> fresh(new StereoRWLock);
    const int rc = pthread_rwlock_init(&fresh->rwLock, nullptr);
    if (rc != 0) {
        ALOGE("<%s> cannot create lock, path: %s, error: %s", operation, path.c_str(), strerror(rc));
        return nullptr;
    }
    sLockCollections.emplace(path, fresh.get());
    return fresh.release();
}

bool ReadWriteLockFileUtils::lock(const std::string& path, bool exclusive) {
    StereoRWLock* entry = nullptr;
    {
        std::lock_guard<std::mutex> guard(gRegistryLock);
        entry = entryOf(path, exclusive ? "writeLock" : "readLock");
        if (entry == nullptr) return false;
        ++entry->waiters;  // keeps the entry alive until the wait below ends
    }

    // Blocks without the registry mutex; holding it here would stop unlock() on this path from
    // ever running.
    const int rc = exclusive ? pthread_rwlock_wrlock(&entry->rwLock) : pthread_rwlock_rdlock(&entry->rwLock);
    // useCount rises before waiters falls, so the entry never looks unused in between.
    if (rc == 0) {
        std::lock_guard<std::mutex> count(entry->countLock);
        ++entry->useCount;
    }

    std::lock_guard<std::mutex> guard(gRegistryLock);
    --entry->waiters;
    if (rc != 0) {
        ALOGE("<%s> lock failed, path: %s, error: %s", exclusive ? "writeLock" : "readLock", path.c_str(),
              strerror(rc));
        // A failed wait may leave an entry that nobody else uses; it is removed here.
        destroyIfUnused(sLockCollections, path, entry);
        return false;
    }
    ++threadHolds()[path];
    return true;
}

void ReadWriteLockFileUtils::unlock(const std::string& path) {
    android::ScopedTrace trace(ATRACE_TAG_BIT14, ">>>>ReadWriteLockFileUtils-unlock");
    // Looked up before taking the registry mutex because the map is thread-local and no other
    // thread touches it.
    auto& holds = threadHolds();
    auto held = holds.find(path);
    std::lock_guard<std::mutex> guard(gRegistryLock);
    auto it = sLockCollections.find(path);
    if (it == sLockCollections.end()) return;
    // A thread without a hold returns here and never releases a lock another thread took.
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
    // Holds and useCount change only after a successful unlock; the entry goes once the last
    // holder leaves and nobody waits.
    if (--held->second == 0) holds.erase(held);
    releaseUse(entry);
    if (unused(entry)) destroyEntry(sLockCollections, it);
}

void ReadWriteLockFileUtils::beginUnlockedRead(const std::string& path) {
    std::unique_lock<std::mutex> guard(gRegistryLock);
    StereoRWLock* entry = entryOf(path, "readLock");
    if (entry == nullptr) return;
    // Counting as a waiter keeps the entry alive while wait() drops the registry mutex.
    ++entry->waiters;
    gGateChanged.wait(guard, [entry] { return !entry->inPlaceWrite; });
    --entry->waiters;
    ++entry->unlockedReaders;
}

void ReadWriteLockFileUtils::endUnlockedRead(const std::string& path) {
    std::lock_guard<std::mutex> guard(gRegistryLock);
    auto it = sLockCollections.find(path);
    // A count of zero means there was no matching begin, for example when entryOf failed there, so
    // nothing changes.
    if (it == sLockCollections.end() || it->second->unlockedReaders == 0) return;
    --it->second->unlockedReaders;
    // Wakes in-place writers waiting for the unlocked reader count to reach zero.
    gGateChanged.notify_all();
    if (unused(it->second)) destroyEntry(sLockCollections, it);
}

void ReadWriteLockFileUtils::beginInPlaceWrite(const std::string& path) {
    std::unique_lock<std::mutex> guard(gRegistryLock);
    StereoRWLock* entry = entryOf(path, "writeLock");
    if (entry == nullptr) return;
    ++entry->waiters;
    // Waits for the previous in-place writer and every unlocked reader of this path; the pthread
    // lock is not taken, so locked readers are not held back.
    gGateChanged.wait(guard, [entry] { return !entry->inPlaceWrite && entry->unlockedReaders == 0; });
    --entry->waiters;
    entry->inPlaceWrite = true;
}

void ReadWriteLockFileUtils::endInPlaceWrite(const std::string& path) {
    std::lock_guard<std::mutex> guard(gRegistryLock);
    auto it = sLockCollections.find(path);
    if (it == sLockCollections.end() || !it->second->inPlaceWrite) return;
    it->second->inPlaceWrite = false;
    // Wakes unlocked readers and other in-place writers waiting on this path.
    gGateChanged.notify_all();
    if (unused(it->second)) destroyEntry(sLockCollections, it);
}

size_t ReadWriteLockFileUtils::entryCount() {
    std::lock_guard<std::mutex> guard(gRegistryLock);
    return sLockCollections.size();
}

}  // namespace stereo
