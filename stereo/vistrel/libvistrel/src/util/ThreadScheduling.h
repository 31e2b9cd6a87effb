// How the kernel schedules a thread: its policy, its priority within the policy (the nice
// value, or the real-time priority) and the processors it may run on. A thread has the
// scheduling of the thread that made it; an unprivileged thread may lower its own
// priority but not raise it again, and may widen its processors within what the process
// may use.
#pragma once

#include <sched.h>

namespace stereo {

class ThreadScheduling {
public:
    // The calling thread's scheduling, as a thread that it makes has it from the start.
    static ThreadScheduling ofCallingThread() noexcept;

    // Whether a thread scheduled so runs at no lower priority than one scheduled as
    // `other`: a real-time policy above the others (a higher priority above a lower
    // one), then the normal policy, the batch policy and the idle policy; within the
    // normal and batch policies a lower nice value above a higher one.
    bool atLeast(const ThreadScheduling& other) const noexcept;
    // Whether a thread scheduled so may run on every processor of `other`.
    bool coversProcessors(const ThreadScheduling& other) const noexcept;

    const cpu_set_t& processors() const noexcept { return mProcessors; }
    // The processors that the process may run on, for a thread scheduled so: those of the
    // process's main thread and this thread's own (the app may have given it others).
    cpu_set_t processProcessors() const noexcept;
    // Adds the processors of `other`.
    void addProcessors(const cpu_set_t& other) noexcept;

private:
    // An order of the policies from the lowest: idle, batch, normal, real-time.
    int policyRank() const noexcept;

    int mPolicy = SCHED_OTHER;
    int mPriority = 0;  // of a real-time policy
    int mNice = 0;
    cpu_set_t mProcessors{};
};

}  // namespace stereo
