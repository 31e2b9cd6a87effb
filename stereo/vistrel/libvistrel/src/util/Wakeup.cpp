#include "util/Wakeup.h"

#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace stereo {

namespace {

uint32_t* word(std::atomic<uint32_t>& atomic) { return reinterpret_cast<uint32_t*>(&atomic); }

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "a futex word is 32 bits");

}  // namespace

void Wakeup::waitUntil(std::unique_lock<std::mutex>& lock, const Clock::time_point* deadline) {
    // Counted before the word is read: a notice that follows either sees the waiter or
    // changed the word already, so the wait below ends at once.
    mWaiters.fetch_add(1);
    const uint32_t seen = mNotices.load();
    lock.unlock();
    timespec until{};
    if (deadline != nullptr) {
        // The steady clock is the monotonic clock, which FUTEX_WAIT_BITSET measures
        // deadlines with unless told otherwise.
        const auto since = deadline->time_since_epoch();
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
        until.tv_sec = static_cast<time_t>(seconds.count() < 0 ? 0 : seconds.count());
        until.tv_nsec = seconds.count() < 0 ? 0 : static_cast<long>(
                                                      std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
    }
    // Ends on a notice, at the deadline, on a signal, or at once when a notice came since
    // the word was read; each is a wakeup for the caller to look at its state again.
    syscall(SYS_futex, word(mNotices), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, seen,
            deadline != nullptr ? &until : nullptr, nullptr, FUTEX_BITSET_MATCH_ANY);
    mWaiters.fetch_sub(1);
    lock.lock();
}

void Wakeup::notifyAll() {
    mNotices.fetch_add(1);
    if (mWaiters.load() != 0) syscall(SYS_futex, word(mNotices), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace stereo
