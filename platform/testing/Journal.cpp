/*
 * Journal records each call as "code name(args)", along with its thread and simulated process
 * name, and wakes anyone waiting. When the fail flag is set, every call returns UNKNOWN_ERROR. A
 * test can hold one named method: blockIn() names it, waitEntered() waits until a call reaches it,
 * and release() lets it finish.
 */
#include <hostplatform/testing/Journal.h>

#include <hwbinder/sim.h>

namespace hostplatform {
namespace testing {

::android::hardware::Return<void> Journal::record(uint32_t code, const char* name, const std::string& args) {
    // The held call waits on the condition variable before it is recorded, so calls_ does not
    // contain it until release().
    std::unique_lock<std::mutex> g(lock_);
    if (name == blockIn_) {
        entered_ = true;
        changed_.notify_all();
        changed_.wait(g, [&] { return open_; });
    }
    calls_.push_back(std::to_string(code) + " " + name + "(" + args + ")");
    threads_.push_back(std::this_thread::get_id());
    processes_.push_back(hostplatform::sim::processName(hostplatform::sim::currentProcess()));
    changed_.notify_all();
    if (fail_) return android::hardware::Status::fromStatusT(android::UNKNOWN_ERROR);
    return android::hardware::Void();
}

// Waits with no time limit until at least n calls are recorded, and may return more than n.
std::vector<std::string> Journal::waitFor(size_t n) {
    std::unique_lock<std::mutex> g(lock_);
    changed_.wait(g, [&] { return calls_.size() >= n; });
    return calls_;
}

std::vector<std::string> Journal::calls() {
    std::lock_guard<std::mutex> g(lock_);
    return calls_;
}

std::vector<std::thread::id> Journal::threads() {
    std::lock_guard<std::mutex> g(lock_);
    return threads_;
}

std::string Journal::lastProcess() {
    std::lock_guard<std::mutex> g(lock_);
    return processes_.empty() ? "" : processes_.back();
}

// Resets both flags for the new name. After release(), later calls of the same name pass straight
// through until the next blockIn().
void Journal::blockIn(const std::string& name) {
    std::lock_guard<std::mutex> g(lock_);
    blockIn_ = name;
    entered_ = false;
    open_ = false;
}

void Journal::waitEntered() {
    std::unique_lock<std::mutex> g(lock_);
    changed_.wait(g, [&] { return entered_; });
}

void Journal::release() {
    std::lock_guard<std::mutex> g(lock_);
    open_ = true;
    changed_.notify_all();
}

}  // namespace testing
}  // namespace hostplatform
