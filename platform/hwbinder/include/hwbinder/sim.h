// The simulated binder driver of the host: several simulated processes inside one test
// process, each with its own ProcessState, thread pool and table of remote binders.
//
// A thread belongs to one simulated process at a time: pool threads to theirs, every
// other thread to the default process unless a ProcessScope moves it. A local binder
// belongs to the process of the thread that made it. Transactions
// between processes are flattened by the sender and unflattened by the receiver, as a
// kernel driver copies them:
// - one-way calls to one binder are queued in order and run one at a time;
// - a two-way call runs on a pool thread of the binder's process while the caller waits;
//   the first reply completes it;
// - file descriptors that cross are duplicated; the receiving parcel closes its copies;
// - kill() ends a process: calls to its binders fail with DEAD_OBJECT (queued and
//   running ones too; late replies are dropped), each death recipient linked to them is
//   told once on a pool thread of the process that linked it, and its pool stops.
#pragma once

#include <utils/Errors.h>
#include <utils/RefBase.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace android {
namespace hardware {
class IBinder;
}
}  // namespace android

namespace hostplatform {
namespace sim {

class Process;
typedef std::shared_ptr<Process> ProcessPtr;

// A new simulated process with a pool of `maxThreads` threads (started later by its
// ProcessState::startThreadPool, or by startPool here).
ProcessPtr createProcess(const std::string& name, size_t maxThreads = 4);
// The process of the calling thread.
ProcessPtr currentProcess();
// The process of threads that were never moved.
ProcessPtr defaultProcess();

std::string processName(const ProcessPtr& p);
bool isDead(const ProcessPtr& p);
void startPool(const ProcessPtr& p);
bool isPoolStarted(const ProcessPtr& p);

// Ends the process (see above). Idempotent.
void kill(const ProcessPtr& p);
// kill(), then waits for the pool threads to finish what they run (a pool thread that
// calls this is left to finish on its own).
void shutdown(const ProcessPtr& p);

// Waits until no pool thread of the process runs anything and nothing waits for one
// (what a served call still held is released by then).
void waitForIdle(const ProcessPtr& p);

// Moves the calling thread into a process for the lifetime of the scope.
class ProcessScope {
public:
    explicit ProcessScope(const ProcessPtr& p);
    ~ProcessScope();
    ProcessScope(const ProcessScope&) = delete;
    ProcessScope& operator=(const ProcessScope&) = delete;

private:
    Process* saved_;
};

// --- driver services for the service manager

// The binder as seen from process `to` (the local binder in its own process, else a
// proxy of `to`); null for a null binder or one the driver cannot send.
android::sp<android::hardware::IBinder> transferBinder(const android::sp<android::hardware::IBinder>& binder,
                                                       const ProcessPtr& to);
// The process that owns the binder.
ProcessPtr ownerOf(const android::sp<android::hardware::IBinder>& binder);
// Runs `listener` (outside the driver's lock) after each kill().
void addDeathListener(std::function<void(const ProcessPtr&)> listener);

// --- introspection for tests

// Number of binders that have a driver node and are alive.
size_t liveNodeCount();

}  // namespace sim
}  // namespace hostplatform
