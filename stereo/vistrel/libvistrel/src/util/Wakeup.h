// Where a thread waits for a change of state that a lock guards, and the notice that ends
// its wait: a condition variable made of a futex word and a count of waiters.
//
// Neither a wait nor a notice ever waits for another thread: in a child made without fork
// handlers, which has none of its parent's threads, both work as in any process, whatever
// threads of the parent were waiting (a notice of the C++ library's condition variable
// there may wait for ever for the parent's waiters). A wait is not a cancellation point.
// A wait may end without a notice: the waiter looks at its state again.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace stereo {

class Wakeup {
public:
    using Clock = std::chrono::steady_clock;

    Wakeup() = default;
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;

    // Releases `lock`, waits for a notice, and takes `lock` again.
    void wait(std::unique_lock<std::mutex>& lock) { waitUntil(lock, nullptr); }
    // The same, ending at `deadline` at the latest.
    void waitUntil(std::unique_lock<std::mutex>& lock, Clock::time_point deadline) { waitUntil(lock, &deadline); }
    // Waits until `done()` holds (looked at with the lock held).
    template <class Predicate>
    void wait(std::unique_lock<std::mutex>& lock, Predicate done) {
        while (!done()) wait(lock);
    }

    // Ends every wait under way. Called with or without the waiters' lock.
    void notifyAll();

private:
    void waitUntil(std::unique_lock<std::mutex>& lock, const Clock::time_point* deadline);

    std::atomic<uint32_t> mNotices{0};  // the futex word: a notice changes it
    // Threads in a wait now; a notice makes a system call only when there are any.
    std::atomic<uint32_t> mWaiters{0};
};

}  // namespace stereo
