#include "util/ThreadScheduling.h"

#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>

namespace stereo {

namespace {

bool realTime(int policy) { return policy == SCHED_FIFO || policy == SCHED_RR; }

// The processors of the thread `tid` (0: the calling one), added to `set`; none where the
// kernel does not say.
void addProcessorsOf(pid_t tid, cpu_set_t& set) {
    cpu_set_t of;
    CPU_ZERO(&of);
    if (sched_getaffinity(tid, sizeof of, &of) == 0) CPU_OR(&set, &set, &of);
}

}  // namespace

ThreadScheduling ThreadScheduling::ofCallingThread() noexcept {
    ThreadScheduling s;
    // Only what orders the policy read counts: the real-time priority of a real-time
    // policy, the nice value of the normal and batch policies.
    const int policy = sched_getscheduler(0);
    if (policy >= 0) s.mPolicy = policy & ~SCHED_RESET_ON_FORK;
    sched_param param{};
    if (realTime(s.mPolicy) && sched_getparam(0, &param) == 0) s.mPriority = param.sched_priority;
    if (s.mPolicy == SCHED_OTHER || s.mPolicy == SCHED_BATCH) {
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, 0);
        if (errno == 0) s.mNice = nice;
    }
    if ((policy & SCHED_RESET_ON_FORK) != 0) {
        // A thread it makes starts with the normal policy, at a nice value of 0 or above.
        if (realTime(s.mPolicy)) {
            s.mPolicy = SCHED_OTHER;
            s.mPriority = 0;
        }
        if (s.mNice < 0) s.mNice = 0;
    }
    CPU_ZERO(&s.mProcessors);
    addProcessorsOf(0, s.mProcessors);
    return s;
}

cpu_set_t ThreadScheduling::processProcessors() const noexcept {
    cpu_set_t set = mProcessors;
    addProcessorsOf(getpid(), set);
    return set;
}

int ThreadScheduling::policyRank() const noexcept {
    switch (mPolicy) {
        case SCHED_IDLE: return 0;
        case SCHED_BATCH: return 1;
        case SCHED_OTHER: return 2;
        default: return 3;  // real-time, or a deadline
    }
}

bool ThreadScheduling::atLeast(const ThreadScheduling& other) const noexcept {
    if (policyRank() != other.policyRank()) return policyRank() > other.policyRank();
    if (policyRank() == 3)
        return realTime(mPolicy) && realTime(other.mPolicy) ? mPriority >= other.mPriority : mPolicy == other.mPolicy;
    return policyRank() == 0 || mNice <= other.mNice;
}

bool ThreadScheduling::coversProcessors(const ThreadScheduling& other) const noexcept {
    cpu_set_t both;
    CPU_AND(&both, &mProcessors, &other.mProcessors);
    return CPU_EQUAL(&both, &other.mProcessors);
}

void ThreadScheduling::addProcessors(const cpu_set_t& other) noexcept { CPU_OR(&mProcessors, &mProcessors, &other); }

}  // namespace stereo
