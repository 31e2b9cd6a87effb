#include "util/LibraryThread.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace stereo {

// One thread that was started.
struct LibraryThread::Run {
    LibraryThread& thread;
    pthread_t handle{};
    pid_t id = 0;       // its kernel id, set first thing on the thread
    bool stop = false;  // asked to end by one who joins it
};

namespace {

// Whether the thread of kernel id `id` is still in the process.
bool inProcess(pid_t id) { return syscall(SYS_tgkill, getpid(), id, 0) == 0; }

// Waits until the kernel has taken the ended thread `id` out of the process, which it
// does a moment after a join returns (the thread is no longer counted, the process may
// again do what only a process of one thread may). Bounded, since the id of a thread
// long gone may have been given to another.
void awaitLeft(pid_t id) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (int tries = 0; inProcess(id); ++tries) {
        if (tries < 64) {
            sched_yield();
            continue;
        }
        if (std::chrono::steady_clock::now() > deadline) return;
        const timespec pause{0, 50 * 1000};
        nanosleep(&pause, nullptr);
    }
}

// Keeps the library loaded for the life of the process: a thread of its own may run its
// code at any time.
void keepLibraryLoaded() {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&keepLibraryLoaded), &info) != 0 && info.dli_fname != nullptr)
        dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace

// Every LibraryThread of the process, and the process's fork and exit handlers that
// stop, join and start them again. Never destroyed. The list is added to without a lock
// and never shrinks, so that the handlers read it in any process without waiting.
class LibraryThreads {
public:
    static LibraryThreads& instance() {
        static LibraryThreads* threads = new LibraryThreads();
        return *threads;
    }

    // Takes the first free place; false when the list is full (the thread then never
    // starts). The places taken are always the first ones.
    bool add(LibraryThread* thread) {
        for (std::atomic<LibraryThread*>& place : mThreads) {
            LibraryThread* none = nullptr;
            if (place.compare_exchange_strong(none, thread)) return true;
        }
        return false;
    }

    // Whether the process has begun to exit: no thread of the library's starts any more.
    bool exiting() const { return mExiting.load(std::memory_order_acquire); }

private:
    static constexpr int kMax = 16;

    LibraryThreads() {
        // Made at the first LibraryThread, with no lock of an owner held.
        keepLibraryLoaded();
        // The handlers after a fork see the threads that the one before it saw, in the
        // reverse order, though another thread may add one meanwhile.
        pthread_atfork([] { instance().each(&LibraryThread::beforeFork, tForking = instance().count(), false); },
                       [] { instance().each(&LibraryThread::afterForkInParent, tForking, true); },
                       [] { instance().each(&LibraryThread::afterForkInChild, tForking, true); });
        atexit([] {
            instance().mExiting.store(true, std::memory_order_release);
            instance().each(&LibraryThread::atExit, instance().count(), false);
        });
    }

    // The number of places taken.
    int count() const {
        int taken = 0;
        while (taken < kMax && mThreads[taken].load() != nullptr) ++taken;
        return taken;
    }

    // Calls `step` on the first `count` threads, in the order they came or the reverse.
    void each(void (LibraryThread::*step)(), int count, bool reverse) {
        for (int i = 0; i < count; ++i) (mThreads[reverse ? count - 1 - i : i].load()->*step)();
    }

    // The threads that the forking thread's handler before the fork saw.
    static thread_local int tForking;

    std::atomic<LibraryThread*> mThreads[kMax] = {};
    std::atomic<bool> mExiting{false};
};

thread_local int LibraryThreads::tForking = 0;

LibraryThread::LibraryThread(const char* name, Owner& owner, std::mutex& lock, std::condition_variable& wake)
    : mName(name), mOwner(owner), mLock(lock), mWake(wake) {
    if (!LibraryThreads::instance().add(this)) mProcess = -1;  // never starts (see adoptProcess)
}

bool LibraryThread::start() {
    adoptProcess();
    if (mRun != nullptr) return true;
    mLeaving.erase(std::remove_if(mLeaving.begin(), mLeaving.end(), [](pid_t id) { return !inProcess(id); }),
                   mLeaving.end());
    Run* run = mProcess > 0 && !LibraryThreads::instance().exiting() ? new (std::nothrow) Run{*this} : nullptr;
    if (run != nullptr) {
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &old);
        if (pthread_create(&run->handle, nullptr, &LibraryThread::main, run) != 0) {
            delete run;
            run = nullptr;
        } else {
            pthread_setname_np(run->handle, mName);  // named before anyone may look
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
    if (run == nullptr) {
        mOwner.withoutThread();
        return false;
    }
    mRun = run;
    return true;
}

void LibraryThread::stop(std::unique_lock<std::mutex>& lock) {
    adoptProcess();
    if (Run* run = mRun) {
        mRun = nullptr;
        end(run, lock);
    }
    // One that ended by itself may still be on its way out.
    for (pid_t id : mLeaving) awaitLeft(id);
    mLeaving.clear();
}

void LibraryThread::wake() {
    // In a child made without fork handlers, a notify of the condition as the parent left
    // it would wait for the parent's thread for ever: the process is adopted first.
    adoptProcess();
    mWake.notify_all();
}

void* LibraryThread::main(void* started) {
    Run* run = static_cast<Run*>(started);
    LibraryThread& thread = run->thread;
    std::unique_lock<std::mutex> lock(thread.mLock);
    run->id = gettid();
    if (!run->stop) thread.mOwner.runThread(lock, run->stop);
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
    mWake.notify_all();
    lock.unlock();
    pthread_join(run->handle, nullptr);
    awaitLeft(run->id);
    delete run;
    lock.lock();
}

void LibraryThread::adoptProcess() {
    const pid_t process = getpid();
    const pid_t known = mProcess.load();
    if (known == process || known < 0) return;
    // The parent's threads run in the parent only; the child neither joins nor frees
    // them.
    mRun = nullptr;
    mLeaving.clear();
    mProcess = process;
    if (known == 0) return;
    // A child made without fork handlers: the owner's condition still counts the
    // parent's thread waiting on it, which the child does not have, and a notify would
    // wait for that thread for ever; nobody waits on it here. It is made afresh, over the
    // old one (whose destruction would wait as well). What the owner counted of the
    // parent's threads (their work, their holds) is given up, as after a fork.
    new (&mWake) std::condition_variable();
    mOwner.withoutThread();
}

void LibraryThread::beforeFork() {
    std::unique_lock<std::mutex> lock(mLock);
    // A thread may be started while the lock is released to join another.
    do stop(lock);
    while (mRun != nullptr);
    lock.release();  // held through the fork
}

void LibraryThread::afterForkInParent() {
    if (mOwner.hasWork()) start();
    mLock.unlock();
}

void LibraryThread::afterForkInChild() {
    if (mProcess > 0) mProcess = getpid();
    if (mOwner.hasWork()) mOwner.withoutThread();
    mLock.unlock();
}

void LibraryThread::atExit() {
    // A thread of another process (this one is a child made without fork handlers) is
    // not here to join, and its lock may be held for good.
    if (mProcess.load() != getpid()) return;
    std::unique_lock<std::mutex> lock(mLock);
    stop(lock);
}

}  // namespace stereo
