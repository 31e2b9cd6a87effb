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
// - Before a fork, every thread is stopped and waited for, its owner's lock held through
//   the fork: a child of a process of one thread is one too, under every tool. The
//   parent starts again the threads whose owners have work; the child starts none, and
//   its owners give up what a thread would have looked after (Owner::withoutThread).
// - A process that exits (exit(), a return from main) stops and joins every thread first
//   and starts none afterwards, also when it forks meanwhile.
// - A child made without fork handlers (_Fork(), a fork or clone system call) has none
//   of its parent's threads: it never joins one or waits for one, and it starts its own
//   when its owners have work.
// - Where no thread can start (a sandbox refuses new threads), the owner gives up what
//   the thread would have looked after, at once.
// Threads take no signal meant for the app's threads, and carry a name that starts with
// "vistrel" (in /proc/PID/task/TID/comm). The library stays loaded once a thread of its
// own was made: the thread runs the library's code at any time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <sys/types.h>
#include <vector>

namespace stereo {

class LibraryThread {
public:
    // The part of the library that a thread works for. Each is called with the owner's
    // lock held.
    class Owner {
    public:
        // Runs on the thread: the owner's work, until none is left or `stop` is set. It
        // may release the lock meanwhile and wait on the owner's condition, which stop()
        // notifies. It never calls stop().
        virtual void runThread(std::unique_lock<std::mutex>& lock, const bool& stop) = 0;
        // Whether the owner has work for a thread.
        virtual bool hasWork() const = 0;
        // No thread looks after the owner's work (none can start, or the process is a
        // child of a fork): it gives the work up.
        virtual void withoutThread() = 0;

    protected:
        ~Owner() = default;
    };

    // The thread of `owner`, whose state `lock` guards and whose waits `wake` ends,
    // named `name` (at most 15 characters, starting with "vistrel"). The object lives as
    // long as the process.
    LibraryThread(const char* name, Owner& owner, std::mutex& lock, std::condition_variable& wake);
    LibraryThread(const LibraryThread&) = delete;
    LibraryThread& operator=(const LibraryThread&) = delete;

    // Starts the thread unless it runs. False when none runs and none could start (the
    // process exits, or the system made none): the owner has been told so then (see
    // Owner::withoutThread). The caller holds the lock.
    bool start();
    // Ends the thread, if one runs, and returns once it has left the process, as has any
    // that ended by itself; the lock, which the caller holds, is released meanwhile.
    void stop(std::unique_lock<std::mutex>& lock);

    // Ends the waits on the owner's condition, for an owner whose state changed outside
    // the thread (a new idle limit, say). The caller holds the lock.
    void wake();

    // The threads that the object describes are those of the calling process from now
    // on: in a child made without fork handlers, those of its parent are forgotten, the
    // owner's condition is made afresh and the owner gives up what it counted of them
    // (Owner::withoutThread). start(), stop() and wake() do it first; an owner that reads
    // what it counts of its thread otherwise does it before (the lock held).
    void adoptProcess();

private:
    struct Run;
    friend class LibraryThreads;

    static void* main(void* run);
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
    std::condition_variable& mWake;
    Run* mRun = nullptr;  // the running thread, if any
    // Kernel ids of threads that ended by themselves and may still be on their way out.
    std::vector<pid_t> mLeaving;
    // The process whose threads mRun and mLeaving are (0: none yet).
    std::atomic<pid_t> mProcess{0};
};

}  // namespace stereo
