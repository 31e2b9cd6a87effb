// The threads of the library's own that run the XMP toolkit's work on large packets, so
// that what that work allocates lies in the C library's heaps of a few threads that stay
// warm while reads go on, not in the heap of every thread that ever read a large photo.
//
// The toolkit allocates its parser's buffers, its tree and its values from the C
// library's heap of the thread that calls it: several times the packet, tens of
// megabytes for the extended packet of a large photo. glibc keeps what a thread heap
// frees at that heap's top once a freed block raised its thresholds (see ThreadHeap.h),
// and only the thread that owns a heap can claim its top. So a call of the library that
// meets a large packet (see XmpToolkit) hands the toolkit's work on it (the scan and the
// parse, the property gets and sets, the serialization, the frees of its objects and
// strings) to a worker, and waits for each piece; the rest of the call (the arena, the
// path locks, the logs, the decoding of values into the arena) stays on the calling
// thread. An object and the strings filled from it stay with the worker that made them
// (or that took its first large value), which the caller holds meanwhile (see hold()).
//
// Work on a worker behaves as if the caller's thread did it: what it throws reaches the
// caller (see run()), the caller waits for it where no cancellation acts (see Wakeup),
// and it runs at the caller's priority or above, on the caller's processors (see
// LibraryThread). Which workers may be held follows the processors the process may run
// on now (ThreadScheduling::processProcessors()): as many as those, at least 2 and at most
// kMostWorkers, since the toolkit parses packets of different objects in parallel, also
// in one copy. A new hold takes, of the workers with the fewest holds (the first of them
// on a tie, so that calls one after another keep using the same worker and its heap),
// one that serves the caller: its thread is started by the caller, or runs at the
// caller's priority or above, or gives way to one of the caller's while nobody holds it;
// where none does, the caller does the work itself. Once a worker has had no work for
// the idle limit (kIdleMilliseconds) and nothing of it is held, it gives back what its
// heap keeps free (ThreadHeap::giveBackFree, with nobody else working in that heap
// meanwhile) and ends; the next hold starts it again. Over forks and exit it behaves as
// every thread of the library's (see util/LibraryThread.h). Where no thread can run it
// (none can start, or the process exits), the caller does the work itself (see run()).
#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <unistd.h>

#include "util/LibraryThread.h"
#include "util/Wakeup.h"

namespace stereo {

class XmpWorker : private LibraryThread::Owner {
public:
    static constexpr int kMostWorkers = 8;
    static constexpr int kIdleMilliseconds = 2000;

    // A worker, held (see release()), whose thread runs or could start and serves the
    // calling thread; null when none can start (the process exits, or makes no thread)
    // or none serves the calling thread.
    static XmpWorker* hold();
    // Another hold on a worker that the caller holds.
    void holdAgain();
    // Ends a hold. While any lasts, the worker's heap is not given back: what a holder
    // keeps of it (a parsed object, a value) is in use, and more work is to come.
    void release();

    // Runs `call` on the worker's thread and returns once it has run there, throwing what
    // it threw; false, without running it, when the worker has no thread and none can
    // start (the process exits, or makes no thread): the caller then runs it itself.
    // Only a holder calls it.
    template <class Call>
    bool run(Call& call) {
        Task task(&call, [](void* c) { (*static_cast<Call*>(c))(); });
        if (!runTask(task)) return false;
        if (task.error) std::rethrow_exception(task.error);
        return true;
    }

    // Every worker that nobody holds and that has no work gives back its heap and ends
    // now, instead of after the idle limit; returns once their threads have left the
    // process. For a process that has given back all else the library kept.
    static void finishIdle();

    // How long a worker waits for more work before it gives back its heap and ends
    // (kIdleMilliseconds unless set; tests shorten it).
    static void setIdleLimit(std::chrono::milliseconds limit);
    // The workers whose thread runs (or is to run, between a fork's handlers).
    static int running();

private:
    friend class XmpWorkers;

    // A piece of work for a worker, on its caller's stack until it has run.
    struct Task {
        enum class State { Queued, Running, Done, Refused };
        Task(void* c, void (*i)(void*)) : call(c), invoke(i) {}
        void* call;
        void (*invoke)(void*);
        State state = State::Queued;
        Task* next = nullptr;
        pid_t caller = gettid();  // the calling thread's kernel id
        std::exception_ptr error;  // what the call threw
        Wakeup done;               // its caller waits here for it
    };

    // Runs on the worker before each task (the test variant's hook; nothing otherwise).
    static void atTask(pid_t caller);

    explicit XmpWorker(const char* name) : mThread(name, *this, mLock, mWake) {}
    bool runTask(Task& task);
    // Whether the worker's thread runs, or was started now by the holder that calls; false
    // when none can start (the lock held).
    bool threadReady(std::unique_lock<std::mutex>& lock);
    void runThread(std::unique_lock<std::mutex>& lock, const bool& stop) override;
    bool hasWork() const override { return mUp; }
    bool idle() const override { return unused(); }
    void withoutThread() override;
    // Counts a hold (the lock held).
    void heldOnceMore();
    // Whether nobody holds the worker and no work waits (the lock held).
    bool unused() const { return mHolds == 0 && mFirst == nullptr; }
    void finishIfIdle();

    std::mutex mLock;
    // The worker's thread waits here for work, and finishIdle() for the thread to have
    // given back its heap; each caller waits for its own task (Task::done).
    Wakeup mWake;
    Task* mFirst = nullptr;  // tasks waiting, in order
    Task* mLast = nullptr;
    int mHolds = 0;
    std::atomic<int> mHoldCount{0};  // mHolds, read without the lock to choose a worker
    // A thread runs, or is to run: it has work, or waits out the idle limit before it
    // gives back its heap.
    bool mUp = false;
    // Work ran since the heap was last given back.
    bool mWorked = false;
    // The idle limit is over now (see finishIdle).
    bool mFinishNow = false;
    std::chrono::steady_clock::time_point mLastWork;
    LibraryThread mThread;
};

}  // namespace stereo
