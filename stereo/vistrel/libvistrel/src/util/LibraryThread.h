// A thread of the library's own, and what becomes of it over the process's life. Every
// thread the library starts is one of these; each belongs to an owner (a part of the
// library with work for it in the background, such as the reserve that gives back
// memory once idle), whose lock guards it.
//
// - It runs only while its owner has work for it: the owner starts it when work comes,
//   and it ends at once when none is left. A thread that ends by itself detaches itself,
//   so that no thread of the library's is ever left ended and unjoined, however the
//   process ends (exit(), _exit(), a signal).
// - An owner that takes its last work away stops the thread and waits until it has left
//   the process: when that call returns, the process has no thread of the owner's.
// - It serves the threads that call its owner as their own thread would. A caller starts
//   it, so it has the caller's policy and priority (an unprivileged thread cannot raise
//   its own again); a caller of a higher priority has it replaced by a thread of its own
//   while the owner has nothing under way for others, and else is told that it runs
//   below (see start()). It runs on every processor of the callers it served and of the
//   process's main thread. It blocks the signals that an app waits for on threads of its
//   own and leaves the fault signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS,
//   SIGABRT) to the app's handlers; it takes no cancellation. What the owner's work
//   throws ends the thread, the owner going without it (Owner::withoutThread).
// - Before a fork, a thread whose owner has nothing under way is stopped and waited for,
//   so that the child of an app of one thread is one too, under every tool; one at work
//   for a caller (another thread of the app, in a call) goes on, and the fork does not
//   wait for it. The owner's lock is held through the fork. The parent starts again the
//   threads that it stopped and whose owners have work; the child starts none, and its
//   owners give up what a thread would have looked after (Owner::withoutThread).
// - A process that exits (exit(), a return from main) stops and joins every thread
//   first and starts none afterwards, also when it forks meanwhile.
// - A child made without fork handlers (_Fork(), a fork or clone system call) has none
//   of its parent's threads, whatever its process id (see ProcessIdentity): it never
//   joins one or waits for one, and it starts its own when its owners have work.
// - Where no thread can start (a sandbox refuses new threads), the owner gives up what
//   the thread would have looked after, at once.
// Threads carry a name that starts with "vistrel" (in /proc/PID/task/TID/comm). The
// library stays loaded once a thread of its own was made: the thread runs the library's
// code at any time. See LibraryThreads for the fork and exit handlers.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <sys/types.h>
#include <vector>

#include "util/ThreadScheduling.h"
#include "util/Wakeup.h"

namespace stereo {

class LibraryThread {
public:
    // The part of the library that a thread works for. Each is called with the owner's
    // lock held.
    class Owner {
    public:
        // Runs on the thread: the owner's work, until none is left or `stop` is set. It
        // may release the lock meanwhile and wait on the owner's wakeup, which stop()
        // notifies. It never calls stop().
        virtual void runThread(std::unique_lock<std::mutex>& lock, const bool& stop) = 0;
        // Whether the owner has work for a thread.
        virtual bool hasWork() const = 0;
        // Whether the owner has nothing under way for a caller on the thread, so that the
        // thread may end at once (before a fork) or give way to a thread of a caller's.
        virtual bool idle() const = 0;
        // No thread looks after the owner's work (none can start, or the process is a
        // child of a fork): it gives the work up.
        virtual void withoutThread() = 0;

    protected:
        ~Owner() = default;
    };

    // What start() found or made.
    enum class Start {
        kServes,  // a thread runs at the caller's priority or above, on its processors
        kBelow,   // a thread runs below the caller's priority, at work for others
        kNone,    // none runs, and none could start (the owner has been told so)
    };

    // The thread of `owner`, whose state `lock` guards and whose waits `wake` ends,
    // named `name` (at most 15 characters, starting with "vistrel"). The object lives as
    // long as the process.
    LibraryThread(const char* name, Owner& owner, std::mutex& lock, Wakeup& wake);
    LibraryThread(const LibraryThread&) = delete;
    LibraryThread& operator=(const LibraryThread&) = delete;

    // Makes sure that a thread runs that serves `caller` (the calling thread's scheduling
    // unless given): starts one if none runs; replaces one that runs below the caller's
    // priority when the owner is idle (the lock is released meanwhile); widens the
    // processors of one that runs at the caller's priority or above. Where none runs and
    // none could start (the process exits, or the system made none), the owner has been
    // told so (Owner::withoutThread). The caller holds the lock.
    Start start(std::unique_lock<std::mutex>& lock);
    Start start(std::unique_lock<std::mutex>& lock, const ThreadScheduling& caller);
    // Whether a thread runs (or is to run, between a fork's handlers).
    bool runs();
    // Ends the thread, if one runs, and returns once it has left the process, as has any
    // that ended by itself; the lock, which the caller holds, is released meanwhile.
    void stop(std::unique_lock<std::mutex>& lock);

    // Ends the waits on the owner's wakeup, for an owner whose state changed outside the
    // thread (a new idle limit, say). The caller holds the lock.
    void wake();

    // The threads that the object describes are those of the calling process from now
    // on: in a child, those of its parent are forgotten and the owner gives up what it
    // counted of them (Owner::withoutThread). start(), stop() and wake() do it first; an
    // owner that reads what it counts of its thread otherwise does it before (the lock
    // held).
    void adoptProcess();

private:
    struct Run;
    friend class LibraryThreads;

    static void* threadMain(void* run);
    // A new thread of `caller`'s scheduling; null when none could start.
    Run* create(const ThreadScheduling& caller);
    // Ends the thread `run`, which is no longer the owner's current one, and waits for
    // it; the lock is released meanwhile.
    void end(Run* run, std::unique_lock<std::mutex>& lock);

    // Called by LibraryThreads around forks and at exit.
    void beforeFork();
    void afterForkInParent();
    void afterForkInChild();
    void atExit();

    const char* const mName;
    Owner& mOwner;
    std::mutex& mLock;
    Wakeup& mWake;
    Run* mRun = nullptr;  // the running thread, if any
    // Kernel ids of threads that ended by themselves and may still be on their way out.
    std::vector<pid_t> mLeaving;
    // The process whose threads mRun and mLeaving are (see ProcessIdentity; 0: none yet,
    // kNeverStarts: the object never starts a thread).
    std::atomic<uint64_t> mProcess{0};
    static constexpr uint64_t kNeverStarts = ~uint64_t(0);
    // The lock is held through the fork under way (set by the handler before it).
    bool mHeldThroughFork = false;
};

}  // namespace stereo
