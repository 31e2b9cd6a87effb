// The per-process binder state of the simulated processes.
#include <hwbinder/ProcessState.h>

#include "sim_internal.h"

namespace android {
namespace hardware {

using hostplatform::sim::driver;

ProcessState::ProcessState(hostplatform::sim::Process* process) : mProcess(process) {}
ProcessState::~ProcessState() = default;

sp<ProcessState> ProcessState::self() { return hostplatform::sim::current()->state; }

void ProcessState::startThreadPool() {
    std::lock_guard<std::mutex> guard(driver().lock);
    mProcess->startPoolLocked();
}

bool ProcessState::isThreadPoolStarted() const {
    std::lock_guard<std::mutex> guard(driver().lock);
    return mProcess->poolStarted;
}

void ProcessState::setThreadPoolConfiguration(size_t maxThreads, bool) {
    std::lock_guard<std::mutex> guard(driver().lock);
    if (!mProcess->poolStarted) mProcess->maxThreads = maxThreads == 0 ? 1 : maxThreads;
}

size_t ProcessState::getMaxThreads() const {
    std::lock_guard<std::mutex> guard(driver().lock);
    return mProcess->maxThreads;
}

}  // namespace hardware
}  // namespace android
