// A recording implementation's journal of the calls it received.
#pragma once

#include <hidl/Status.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hostplatform {
namespace testing {

// What an implementation was called with ("<code> <name>(<arguments>)"), where and in
// which order. A method named with blockIn() waits inside until release().
class Journal {
public:
    ::android::hardware::Return<void> record(uint32_t code, const char* name, const std::string& args);
    std::vector<std::string> waitFor(size_t n);
    std::vector<std::string> calls();
    std::vector<std::thread::id> threads();
    std::string lastProcess();
    // Every later call returns a failed status.
    void failCalls() { fail_ = true; }
    void blockIn(const std::string& name);
    void waitEntered();
    void release();

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> calls_;
    std::vector<std::thread::id> threads_;
    std::vector<std::string> processes_;
    std::atomic<bool> fail_{false};
    std::string blockIn_;
    bool entered_ = false;
    bool open_ = true;
};

}  // namespace testing
}  // namespace hostplatform
