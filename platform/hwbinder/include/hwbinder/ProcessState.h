// Per-process binder state: the pool of threads that serve incoming transactions,
// death notices and callbacks. Every simulated process has its own.
#pragma once

#include <utils/RefBase.h>

#include <cstddef>
#include <memory>

namespace hostplatform {
namespace sim {
class Process;
struct BinderAccess;
}  // namespace sim
}  // namespace hostplatform

namespace android {
namespace hardware {

class ProcessState : public virtual RefBase {
public:
    // The state of the calling thread's simulated process.
    static sp<ProcessState> self();

    // Starts the pool (idempotent). Until it runs, the process serves nothing:
    // incoming work waits.
    void startThreadPool();
    bool isThreadPoolStarted() const;
    // Sets the pool size (at least 1); takes effect when the pool starts.
    void setThreadPoolConfiguration(size_t maxThreads, bool callerJoinsPool);
    size_t getMaxThreads() const;

private:
    friend struct hostplatform::sim::BinderAccess;
    explicit ProcessState(hostplatform::sim::Process* process);
    ~ProcessState() override;
    hostplatform::sim::Process* const mProcess;
};

}  // namespace hardware
}  // namespace android
