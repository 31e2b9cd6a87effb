// Task runners: a bounded queue and one worker thread that drains it.
#include <hidl/TaskRunner.h>

#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

namespace android {
namespace hardware {
namespace details {

namespace {

// What waitForTaskRunnersIdle() waits for, over all task runners of the process.
struct Activity {
    std::mutex lock;
    std::condition_variable changed;
    size_t pendingTasks = 0;     // accepted, not yet run and released
    size_t exitingWorkers = 0;   // workers of destroyed runners still draining
};

Activity& activity() {
    static Activity* a = new Activity;  // workers may outlive static destruction
    return *a;
}

}  // namespace

// Shared by the runner and its worker, so either may end first.
struct TaskRunner::State {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<Task> queue;
    size_t limit = std::numeric_limits<size_t>::max();
    bool stopping = false;
    bool workerStarted = false;
};

namespace {

void work(std::shared_ptr<TaskRunner::State> state) {
    Activity& a = activity();
    std::unique_lock<std::mutex> lk(state->lock);
    for (;;) {
        state->wake.wait(lk, [&] { return !state->queue.empty() || state->stopping; });
        if (state->queue.empty()) break;  // ending and drained
        TaskRunner::Task task = std::move(state->queue.front());
        state->queue.pop_front();
        lk.unlock();
        task();
        // The task goes before the next one runs; it may hold the last reference to
        // what owns this runner, whose destruction only marks the runner as ending.
        task = nullptr;
        {
            std::lock_guard<std::mutex> guard(a.lock);
            --a.pendingTasks;
        }
        a.changed.notify_all();
        lk.lock();
    }
    lk.unlock();
    {
        std::lock_guard<std::mutex> guard(a.lock);
        --a.exitingWorkers;
    }
    a.changed.notify_all();
}

}  // namespace

TaskRunner::TaskRunner() : mState(std::make_shared<State>()) {}

TaskRunner::~TaskRunner() {
    std::lock_guard<std::mutex> lk(mState->lock);
    mState->stopping = true;
    if (mState->workerStarted) {
        std::lock_guard<std::mutex> guard(activity().lock);
        ++activity().exitingWorkers;
    }
    mState->wake.notify_all();
}

void TaskRunner::start(size_t limit) {
    std::lock_guard<std::mutex> lk(mState->lock);
    mState->limit = limit;
}

bool TaskRunner::push(const Task& task) {
    if (!task) return false;
    std::lock_guard<std::mutex> lk(mState->lock);
    if (mState->stopping || mState->queue.size() >= mState->limit) return false;
    if (!mState->workerStarted) {
        try {
            std::thread(work, mState).detach();
        } catch (const std::system_error&) {
            return false;
        }
        mState->workerStarted = true;
    }
    mState->queue.push_back(task);
    {
        std::lock_guard<std::mutex> guard(activity().lock);
        ++activity().pendingTasks;
    }
    mState->wake.notify_one();
    return true;
}

}  // namespace details
}  // namespace hardware
}  // namespace android

namespace hostplatform {
namespace testing {
void waitForTaskRunnersIdle() {
    auto& a = android::hardware::details::activity();
    std::unique_lock<std::mutex> lk(a.lock);
    a.changed.wait(lk, [&] { return a.pendingTasks == 0 && a.exitingWorkers == 0; });
}
}  // namespace testing
}  // namespace hostplatform
