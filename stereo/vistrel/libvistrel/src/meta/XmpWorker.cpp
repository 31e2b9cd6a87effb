#include "meta/XmpWorker.h"

#include <algorithm>
#include <sched.h>

#include "buffer/ThreadHeap.h"
#include "util/ThreadScheduling.h"

namespace stereo {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int64_t> gIdleMilliseconds{XmpWorker::kIdleMilliseconds};

Clock::duration idleLimit() { return std::chrono::milliseconds(gIdleMilliseconds.load(std::memory_order_relaxed)); }

}  // namespace

// The workers of the process, made at the first hold. Never destroyed: calls on other
// threads may use them while the process exits.
class XmpWorkers {
public:
    static XmpWorkers* instance() {
        static XmpWorkers* workers = new XmpWorkers();
        return workers;
    }
    // The workers if they were made; null otherwise.
    static XmpWorkers* made() { return gMade.load(std::memory_order_acquire); }

    // The workers that a new hold of `caller` may take now, as many as the processors the
    // process may run on (at least 2, at most kMostWorkers), in the order a hold tries
    // them: fewest holds first, the first of them on a tie. Returns how many.
    int inOrder(const ThreadScheduling& caller, XmpWorker* (&order)[XmpWorker::kMostWorkers]) const {
        const cpu_set_t processors = caller.processProcessors();
        const int count = std::clamp(CPU_COUNT(&processors), 2, XmpWorker::kMostWorkers);
        std::copy(mWorkers, mWorkers + count, order);
        std::stable_sort(order, order + count, [](const XmpWorker* a, const XmpWorker* b) {
            return a->mHoldCount.load(std::memory_order_relaxed) < b->mHoldCount.load(std::memory_order_relaxed);
        });
        return count;
    }

    template <class Step>
    void each(Step step) {
        for (XmpWorker* worker : mWorkers) step(*worker);
    }

private:
    XmpWorkers() {
        static const char* const kNames[XmpWorker::kMostWorkers] = {"vistrel-xmp0", "vistrel-xmp1", "vistrel-xmp2",
                                                                    "vistrel-xmp3", "vistrel-xmp4", "vistrel-xmp5",
                                                                    "vistrel-xmp6", "vistrel-xmp7"};
        for (int i = 0; i < XmpWorker::kMostWorkers; ++i) mWorkers[i] = new XmpWorker(kNames[i]);
        gMade.store(this, std::memory_order_release);
    }

    static std::atomic<XmpWorkers*> gMade;
    XmpWorker* mWorkers[XmpWorker::kMostWorkers] = {};
};

std::atomic<XmpWorkers*> XmpWorkers::gMade{nullptr};

XmpWorker* XmpWorker::hold() {
    const ThreadScheduling caller = ThreadScheduling::ofCallingThread();
    XmpWorker* order[kMostWorkers];
    const int count = XmpWorkers::instance()->inOrder(caller, order);
    for (int i = 0; i < count; ++i) {
        XmpWorker& worker = *order[i];
        std::unique_lock<std::mutex> lock(worker.mLock);
        switch (worker.mThread.start(lock, caller)) {
            case LibraryThread::Start::kServes:
                worker.mUp = true;
                worker.heldOnceMore();
                return &worker;
            case LibraryThread::Start::kBelow: continue;  // at work for others, below the caller
            case LibraryThread::Start::kNone: return nullptr;
        }
    }
    return nullptr;
}

void XmpWorker::heldOnceMore() { mHoldCount.store(++mHolds, std::memory_order_relaxed); }

void XmpWorker::holdAgain() {
    std::lock_guard<std::mutex> guard(mLock);
    heldOnceMore();
}

void XmpWorker::release() {
    std::lock_guard<std::mutex> guard(mLock);
    // None are counted where no thread could run (see withoutThread).
    if (mHolds == 0) return;
    mHoldCount.store(--mHolds, std::memory_order_relaxed);
    if (mHolds > 0) return;
    mLastWork = Clock::now();
    mWake.notifyAll();
}

bool XmpWorker::runTask(Task& task) {
    std::unique_lock<std::mutex> lock(mLock);
    if (!threadReady(lock)) return false;
    (mLast != nullptr ? mLast->next : mFirst) = &task;
    mLast = &task;
    mWake.notifyAll();
    for (;;) {
        switch (task.state) {
            case Task::State::Done: return true;
            case Task::State::Refused: return false;
            case Task::State::Queued:
                // The thread was stopped (at exit) before it came to the task: another one
                // takes it, or else the caller (see withoutThread).
                if (!threadReady(lock)) continue;
                break;
            case Task::State::Running: break;
        }
        task.done.wait(lock);
    }
}

bool XmpWorker::threadReady(std::unique_lock<std::mutex>& lock) {
    // The holder's hold chose a thread that serves it; one stopped since (at exit) is
    // started again, by the holder.
    if (!mThread.runs() && mThread.start(lock) == LibraryThread::Start::kNone) return false;
    mUp = true;
    return true;
}

void XmpWorker::runThread(std::unique_lock<std::mutex>& lock, const bool& stop) {
    while (!stop) {
        if (Task* task = mFirst) {
            mFirst = task->next;
            if (mFirst == nullptr) mLast = nullptr;
            task->state = Task::State::Running;
            lock.unlock();
            try {
                atTask(task->caller);
                task->invoke(task->call);
            } catch (...) {
                // It reaches the caller as if the work had run on the caller's thread.
                task->error = std::current_exception();
            }
            lock.lock();
            task->state = Task::State::Done;
            mWorked = true;
            mLastWork = Clock::now();
            // With the lock held: the caller returns, and its task goes, once it is free.
            task->done.notifyAll();
            continue;
        }
        if (mHolds > 0) {
            mWake.wait(lock);
            continue;
        }
        const Clock::time_point idleAt = mLastWork + idleLimit();
        if (!mFinishNow && Clock::now() < idleAt) {
            mWake.waitUntil(lock, idleAt);
            continue;
        }
        if (mWorked) {
            // Nobody works in the heap meanwhile: work that comes waits for the end.
            mWorked = false;
            lock.unlock();
            ThreadHeap::giveBackFree();
            lock.lock();
            mWake.notifyAll();
            continue;
        }
        mUp = false;
        mWake.notifyAll();
        return;
    }
}

void XmpWorker::withoutThread() {
    // The callers of the tasks waiting (if this process has them: not in a child of a
    // fork) run them themselves.
    for (Task* task = mFirst; task != nullptr;) {
        Task* next = task->next;
        task->state = Task::State::Refused;
        task->done.notifyAll();
        task = next;
    }
    mFirst = mLast = nullptr;
    mHolds = 0;
    mHoldCount.store(0, std::memory_order_relaxed);
    mUp = false;
    mWorked = false;
    mWake.notifyAll();
}

void XmpWorker::finishIdle() {
    if (XmpWorkers* workers = XmpWorkers::made()) workers->each([](XmpWorker& worker) { worker.finishIfIdle(); });
}

void XmpWorker::finishIfIdle() {
    std::unique_lock<std::mutex> lock(mLock);
    mThread.adoptProcess();
    if (!unused()) return;
    if (mUp) {
        // The thread gives back its heap first, then it is stopped and joined; work that
        // comes meanwhile keeps it.
        mFinishNow = true;
        mWake.notifyAll();
        mWake.wait(lock, [this] { return !mWorked || !mUp || !unused(); });
        mFinishNow = false;
        if (!unused()) return;
        mUp = false;
    }
    // Also one that ended by itself a moment ago has left the process on return.
    mThread.stop(lock);
}

void XmpWorker::setIdleLimit(std::chrono::milliseconds limit) {
    gIdleMilliseconds.store(limit.count(), std::memory_order_relaxed);
    if (XmpWorkers* workers = XmpWorkers::made())
        workers->each([](XmpWorker& worker) {
            std::lock_guard<std::mutex> guard(worker.mLock);
            worker.mThread.wake();
        });
}

int XmpWorker::running() {
    int up = 0;
    if (XmpWorkers* workers = XmpWorkers::made())
        workers->each([&up](XmpWorker& worker) {
            std::lock_guard<std::mutex> guard(worker.mLock);
            worker.mThread.adoptProcess();
            up += worker.mUp ? 1 : 0;
        });
    return up;
}

}  // namespace stereo
