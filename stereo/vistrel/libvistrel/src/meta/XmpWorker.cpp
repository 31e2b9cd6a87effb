#include "meta/XmpWorker.h"

#include <algorithm>
#include <sched.h>

#include "buffer/ThreadHeap.h"

namespace stereo {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int64_t> gIdleMilliseconds{XmpWorker::kIdleMilliseconds};

Clock::duration idleLimit() { return std::chrono::milliseconds(gIdleMilliseconds.load(std::memory_order_relaxed)); }

// The processors the process may run on, when it first needs a worker.
int processors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return XmpWorker::kMostWorkers;
    return CPU_COUNT(&set);
}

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

    // The worker with the fewest holds, the first of them on a tie.
    XmpWorker& leastHeld() {
        XmpWorker* best = mWorkers[0];
        for (int i = 1; i < mCount; ++i)
            if (mWorkers[i]->mHoldCount.load(std::memory_order_relaxed) <
                best->mHoldCount.load(std::memory_order_relaxed))
                best = mWorkers[i];
        return *best;
    }

    template <class Step>
    void each(Step step) {
        for (int i = 0; i < mCount; ++i) step(*mWorkers[i]);
    }

private:
    XmpWorkers() : mCount(std::clamp(processors(), 2, XmpWorker::kMostWorkers)) {
        static const char* const kNames[XmpWorker::kMostWorkers] = {"vistrel-xmp0", "vistrel-xmp1", "vistrel-xmp2",
                                                                    "vistrel-xmp3", "vistrel-xmp4", "vistrel-xmp5",
                                                                    "vistrel-xmp6", "vistrel-xmp7"};
        for (int i = 0; i < mCount; ++i) mWorkers[i] = new XmpWorker(kNames[i]);
        gMade.store(this, std::memory_order_release);
    }

    static std::atomic<XmpWorkers*> gMade;
    const int mCount;
    XmpWorker* mWorkers[XmpWorker::kMostWorkers] = {};
};

std::atomic<XmpWorkers*> XmpWorkers::gMade{nullptr};

XmpWorker* XmpWorker::hold() {
    XmpWorker& worker = XmpWorkers::instance()->leastHeld();
    std::lock_guard<std::mutex> guard(worker.mLock);
    if (!worker.mThread.start()) return nullptr;
    worker.mUp = true;
    worker.heldOnceMore();
    return &worker;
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
    mWake.notify_all();
}

bool XmpWorker::runTask(Task& task) {
    std::unique_lock<std::mutex> lock(mLock);
    if (!mThread.start()) return false;
    mUp = true;
    (mLast != nullptr ? mLast->next : mFirst) = &task;
    mLast = &task;
    mWake.notify_all();
    for (;;) {
        switch (task.state) {
            case Task::State::Done: return true;
            case Task::State::Refused: return false;
            case Task::State::Queued:
                // The thread was stopped (before a fork, at exit) before it came to the
                // task: another one takes it, or else the caller (see withoutThread).
                if (!mThread.start()) continue;
                mUp = true;
                break;
            case Task::State::Running: break;
        }
        mWake.wait(lock);
    }
}

void XmpWorker::runThread(std::unique_lock<std::mutex>& lock, const bool& stop) {
    while (!stop) {
        if (Task* task = mFirst) {
            mFirst = task->next;
            if (mFirst == nullptr) mLast = nullptr;
            task->state = Task::State::Running;
            lock.unlock();
            task->invoke(task->call);
            lock.lock();
            task->state = Task::State::Done;
            mWorked = true;
            mLastWork = Clock::now();
            mWake.notify_all();
            continue;
        }
        if (mHolds > 0) {
            mWake.wait(lock);
            continue;
        }
        const Clock::time_point idleAt = mLastWork + idleLimit();
        if (!mFinishNow && Clock::now() < idleAt) {
            mWake.wait_until(lock, idleAt);
            continue;
        }
        if (mWorked) {
            // Nobody works in the heap meanwhile: work that comes waits for the end.
            mWorked = false;
            lock.unlock();
            ThreadHeap::giveBackFree();
            lock.lock();
            mWake.notify_all();
            continue;
        }
        mUp = false;
        return;
    }
}

void XmpWorker::withoutThread() {
    // The callers of the tasks waiting (if this process has them: not in a child of a
    // fork) run them themselves.
    for (Task* task = mFirst; task != nullptr; task = task->next) task->state = Task::State::Refused;
    mFirst = mLast = nullptr;
    mHolds = 0;
    mHoldCount.store(0, std::memory_order_relaxed);
    mUp = false;
    mWorked = false;
    mWake.notify_all();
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
        mWake.notify_all();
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
