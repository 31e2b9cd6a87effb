// The per-process binder state of the simulated processes.
#include <hwbinder/ProcessState.h>

#include "sim_internal.h"

namespace android {
namespace hardware {

ProcessState::ProcessState(hostplatform::sim::Process* process) : mProcess(process) {}
ProcessState::~ProcessState() = default;

// Returns the state held by the simulated process of the calling thread, so each simulated process
// has its own.
sp<ProcessState> ProcessState::self() { return hostplatform::sim::current()->state; }

void ProcessState::startThreadPool() { mProcess->startPool(); }

bool ProcessState::isThreadPoolStarted() const {
    // Read under queueLock, the lock this file also takes when it sets and reads maxThreads.
    std::lock_guard<std::mutex> guard(mProcess->queueLock);
    return mProcess->poolStarted;
}

void ProcessState::setThreadPoolConfiguration(size_t maxThreads, bool) {
    std::lock_guard<std::mutex> guard(mProcess->queueLock);
    // Takes effect only before the pool starts; afterwards nothing changes. A request for 0
    // threads is stored as 1, so this path never stores 0.
    if (!mProcess->poolStarted) mProcess->maxThreads = maxThreads == 0 ? 1 : maxThreads;
}

size_t ProcessState::getMaxThreads() const {
    std::lock_guard<std::mutex> guard(mProcess->queueLock);
    return mProcess->maxThreads;
}

}  // namespace hardware
}  // namespace android
