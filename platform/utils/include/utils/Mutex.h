// A plain mutual-exclusion lock for platform code, with a scoped holder.
#pragma once

#include <mutex>

namespace android {

class Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() { m_.lock(); }
    void unlock() { m_.unlock(); }
    bool tryLock() { return m_.try_lock(); }
    // Exposes the underlying std::mutex for standard helpers that need one.
    std::mutex& native() { return m_; }

    // Locks in its constructor and unlocks in its destructor, so the lock is held for exactly the
    // enclosing scope; the pointer form needs a non-null Mutex.
    class Autolock {
    public:
        explicit Autolock(Mutex& m) : m_(m) { m_.lock(); }
        explicit Autolock(Mutex* m) : m_(*m) { m_.lock(); }
        ~Autolock() { m_.unlock(); }
        Autolock(const Autolock&) = delete;
        Autolock& operator=(const Autolock&) = delete;

    private:
        Mutex& m_;
    };

private:
    std::mutex m_;
};

typedef Mutex::Autolock AutoMutex;

}  // namespace android
