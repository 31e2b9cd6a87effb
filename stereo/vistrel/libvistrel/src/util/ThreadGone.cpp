#include "util/ThreadGone.h"

#include <chrono>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace stereo {

bool ThreadGone::inProcess(pid_t tid) noexcept { return syscall(SYS_tgkill, getpid(), tid, 0) == 0; }

void ThreadGone::await(pid_t tid) noexcept {
    // The thread is gone within microseconds as a rule: the processor is given up a few
    // times first, then the wait is by short sleeps, for a thread kept from running on a
    // busy machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kMostSeconds);
    for (int tries = 0; inProcess(tid); ++tries) {
        if (tries < 64) {
            sched_yield();
            continue;
        }
        if (std::chrono::steady_clock::now() > deadline) return;
        const timespec pause{0, 50 * 1000};
        nanosleep(&pause, nullptr);
    }
}

}  // namespace stereo
