// A queue of tasks run one at a time, in push order, by one worker thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace android {
namespace hardware {
namespace details {

class TaskRunner {
public:
    typedef std::function<void()> Task;

    TaskRunner();
    // Marks the queue as ending without waiting for it: the worker still runs every
    // task already accepted, then exits. Safe on the worker itself.
    ~TaskRunner();
    TaskRunner(const TaskRunner&) = delete;
    TaskRunner& operator=(const TaskRunner&) = delete;

    // At most `limit` tasks may wait at a time.
    void start(size_t limit);
    // Keeps its own copy of the task; false (and the task is dropped) while `limit`
    // tasks wait. The worker thread starts with the first accepted task.
    bool push(const Task& task);

    struct State;

private:
    std::shared_ptr<State> mState;
};

}  // namespace details
}  // namespace hardware
}  // namespace android

namespace hostplatform {
namespace testing {
// Waits until no task runner of the process has a task waiting or running, and every
// worker of a destroyed task runner has exited.
void waitForTaskRunnersIdle();
}  // namespace testing
}  // namespace hostplatform
