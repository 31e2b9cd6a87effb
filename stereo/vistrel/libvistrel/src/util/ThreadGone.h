// Whether a thread of the calling process has left it, and the wait for that moment.
//
// A join returns once the kernel has marked the joined thread's end, a moment before it
// takes the thread out of the process; until then the process still counts it (so it
// may not, for one, enter a user namespace of its own). The wait asks the kernel whether
// the thread is still there: with the thread's kernel id, which the kernel may give to a
// new thread once the old one is gone, so the wait is bounded.
#pragma once

#include <sys/types.h>

namespace stereo {

class ThreadGone {
public:
    // Whether the thread of kernel id `tid` is still in the calling process.
    static bool inProcess(pid_t tid) noexcept;
    // Returns once the thread of kernel id `tid`, which has ended, has left the process,
    // or after kMostSeconds (the id may then belong to a new thread).
    static void await(pid_t tid) noexcept;

    static constexpr int kMostSeconds = 5;
};

}  // namespace stereo
