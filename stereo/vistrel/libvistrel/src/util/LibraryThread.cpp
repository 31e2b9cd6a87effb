#include "util/LibraryThread.h"

#include <algorithm>
#include <csignal>
#include <new>
#include <pthread.h>
#include <unistd.h>

#include "util/LibraryThreads.h"
#include "util/NoCancellation.h"
#include "util/ProcessIdentity.h"
#include "util/ThreadGone.h"

namespace stereo {

// One thread that was started.
struct LibraryThread::Run {
    explicit Run(LibraryThread& of, const ThreadScheduling& scheduling) : thread(of), scheduling(scheduling) {}
    LibraryThread& thread;
    // The scheduling the thread runs with: its starter's, on the processors it was given.
    ThreadScheduling scheduling;
    pthread_t handle{};
    pid_t id = 0;       // its kernel id, set first thing on the thread
    bool stop = false;  // asked to end by one who joins it
};

namespace {

// The signals a thread of the library's blocks: all but those that the kernel raises on
// the thread that faults (and SIGABRT, which abort() raises there), whose handlers are
// the app's to run wherever the fault is. The C library keeps the signals it uses
// itself out of any mask.
sigset_t blockedOnLibraryThreads() {
    sigset_t set;
    sigfillset(&set);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) sigdelset(&set, fault);
    return set;
}

}  // namespace

LibraryThread::LibraryThread(const char* name, Owner& owner, std::mutex& lock, Wakeup& wake)
    : mName(name), mOwner(owner), mLock(lock), mWake(wake) {
    if (!LibraryThreads::instance().add(this)) mProcess = kNeverStarts;
}

LibraryThread::Start LibraryThread::start(std::unique_lock<std::mutex>& lock) {
    return start(lock, ThreadScheduling::ofCallingThread());
}

LibraryThread::Start LibraryThread::start(std::unique_lock<std::mutex>& lock, const ThreadScheduling& caller) {
    adoptProcess();
    while (Run* run = mRun) {
        if (run->scheduling.atLeast(caller)) {
            if (!run->scheduling.coversProcessors(caller)) {
                ThreadScheduling wider = run->scheduling;
                wider.addProcessors(caller.processors());
                if (pthread_setaffinity_np(run->handle, sizeof(cpu_set_t), &wider.processors()) == 0)
                    run->scheduling = wider;
            }
            return Start::kServes;
        }
        if (!mOwner.idle()) return Start::kBelow;
        // It gives way to a thread of the caller's. Another caller may start one while
        // the lock is released to join it.
        mRun = nullptr;
        end(run, lock);
    }
    mLeaving.erase(std::remove_if(mLeaving.begin(), mLeaving.end(), [](pid_t id) { return !ThreadGone::inProcess(id); }),
                   mLeaving.end());
    Run* run = create(caller);
    if (run == nullptr) {
        mOwner.withoutThread();
        return Start::kNone;
    }
    mRun = run;
    return Start::kServes;
}

LibraryThread::Run* LibraryThread::create(const ThreadScheduling& caller) {
    if (mProcess == kNeverStarts || LibraryThreads::instance().exiting()) return nullptr;
    // Made by the caller, the thread has its policy and priority; it runs on the process's
    // processors besides the caller's.
    ThreadScheduling scheduling = caller;
    scheduling.addProcessors(caller.processProcessors());
    Run* run = new (std::nothrow) Run(*this, scheduling);
    if (run == nullptr) return nullptr;
    const sigset_t blocked = blockedOnLibraryThreads();
    sigset_t old;
    pthread_sigmask(SIG_SETMASK, &blocked, &old);
    const int made = pthread_create(&run->handle, nullptr, &LibraryThread::threadMain, run);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (made != 0) {
        delete run;
        return nullptr;
    }
    pthread_setname_np(run->handle, mName);  // named before anyone may look
    if (pthread_setaffinity_np(run->handle, sizeof(cpu_set_t), &scheduling.processors()) != 0)
        run->scheduling = caller;
    return run;
}

bool LibraryThread::runs() {
    adoptProcess();
    return mRun != nullptr;
}

void LibraryThread::stop(std::unique_lock<std::mutex>& lock) {
    adoptProcess();
    if (Run* run = mRun) {
        mRun = nullptr;
        end(run, lock);
    }
    // One that ended by itself may still be on its way out.
    for (pid_t id : mLeaving) ThreadGone::await(id);
    mLeaving.clear();
}

void LibraryThread::wake() {
    adoptProcess();
    mWake.notifyAll();
}

void* LibraryThread::threadMain(void* started) {
    // The owner's state is consistent only between its steps: an app that cancels every
    // thread of the process does not cancel this one.
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    Run* run = static_cast<Run*>(started);
    LibraryThread& thread = run->thread;
    std::unique_lock<std::mutex> lock(thread.mLock);
    run->id = gettid();
    if (!run->stop) {
        try {
            thread.mOwner.runThread(lock, run->stop);
        } catch (...) {
            // The owner's work failed (no memory left, say): it goes on without a thread,
            // which ends as if by itself, unless stopped meanwhile.
            if (!lock.owns_lock()) lock.lock();
            if (!run->stop) thread.mOwner.withoutThread();
        }
    }
    if (!run->stop) {
        // Ended by itself: nobody joins it.
        pthread_detach(pthread_self());
        thread.mRun = nullptr;
        try {
            thread.mLeaving.push_back(run->id);
        } catch (...) {
            // Only a fork that follows at once could meet it on its way out.
        }
        delete run;
    }
    return nullptr;
}

void LibraryThread::end(Run* run, std::unique_lock<std::mutex>& lock) {
    run->stop = true;
    mWake.notifyAll();
    lock.unlock();
    {
        const NoCancellation noCancellation;  // a join is a cancellation point
        pthread_join(run->handle, nullptr);
    }
    ThreadGone::await(run->id);
    delete run;
    lock.lock();
}

void LibraryThread::adoptProcess() {
    const uint64_t known = mProcess.load();
    if (known == kNeverStarts) return;
    const uint64_t process = ProcessIdentity::current();
    if (known == process) return;
    // The parent's threads run in the parent only; the child neither joins nor frees
    // them. The owner's wakeup needs nothing: it keeps no record of the parent's waiters
    // that a notice would wait for.
    mRun = nullptr;
    mLeaving.clear();
    mProcess = process;
    if (known == 0) return;
    // What the owner counted of the parent's threads (their work, their holds) is given
    // up, as after a fork.
    mOwner.withoutThread();
}

void LibraryThread::beforeFork() {
    std::unique_lock<std::mutex> lock(mLock);
    adoptProcess();
    // A thread at work for a caller goes on; one that waits is stopped, as is one that
    // ended by itself and may be on its way out. A thread may be started while the lock
    // is released to join another.
    while (mRun == nullptr || mOwner.idle()) {
        stop(lock);
        if (mRun == nullptr) break;
    }
    lock.release();  // held through the fork
    mHeldThroughFork = true;
}

void LibraryThread::afterForkInParent() {
    if (!mHeldThroughFork) return;
    mHeldThroughFork = false;
    std::unique_lock<std::mutex> lock(mLock, std::adopt_lock);
    if (mRun == nullptr && mOwner.hasWork()) start(lock);
}

void LibraryThread::afterForkInChild() {
    if (!mHeldThroughFork) return;
    mHeldThroughFork = false;
    // A new process (see ProcessIdentity): the parent's threads are forgotten.
    adoptProcess();
    mLock.unlock();
}

void LibraryThread::atExit() {
    // A thread of another process (this one is a child made without fork handlers) is
    // not here to join, and its lock may be held for good.
    if (mProcess.load() != ProcessIdentity::current()) return;
    std::unique_lock<std::mutex> lock(mLock);
    stop(lock);
}

}  // namespace stereo
