// Every LibraryThread of the process, and the process's fork and exit handlers that stop,
// join and start them again (see LibraryThread.h for what each does). Made at the first
// LibraryThread and never destroyed. The list is added to without a lock and never
// shrinks, so that the handlers read it in any process without waiting.
#pragma once

#include <atomic>

namespace stereo {

class LibraryThread;

class LibraryThreads {
public:
    static LibraryThreads& instance();

    // Takes the first free place; false when the list is full (the thread then never
    // starts). The places taken are always the first ones.
    bool add(LibraryThread* thread);

    // Whether the process has begun to exit: no thread of the library's starts any more.
    bool exiting() const { return mExiting.load(std::memory_order_acquire); }

private:
    static constexpr int kMost = 16;

    LibraryThreads();

    // Calls `step` on every thread in the list, in the order they came or the reverse.
    void each(void (LibraryThread::*step)(), bool reverse);

    std::atomic<LibraryThread*> mThreads[kMost] = {};
    std::atomic<bool> mExiting{false};
};

}  // namespace stereo
