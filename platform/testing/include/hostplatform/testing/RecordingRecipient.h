// A death recipient that records each notice: the cookie, the object that died and the
// simulated process the notice ran in.
#pragma once

#include <hidl/HidlSupport.h>
#include <hwbinder/sim.h>

#include <android/hidl/base/1.0/IBase.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace hostplatform {
namespace testing {

struct RecordingRecipient : public android::hardware::hidl_death_recipient {
    void serviceDied(uint64_t cookie, const android::wp<android::hidl::base::V1_0::IBase>& who) override {
        std::lock_guard<std::mutex> g(lock);
        cookies.push_back(cookie);
        this->who = who;
        process = sim::processName(sim::currentProcess());
        changed.notify_all();
    }
    // Waits for the first notice.
    void waitForOne() {
        std::unique_lock<std::mutex> g(lock);
        changed.wait(g, [&] { return !cookies.empty(); });
    }

    std::mutex lock;
    std::condition_variable changed;
    std::vector<uint64_t> cookies;
    android::wp<android::hidl::base::V1_0::IBase> who;
    std::string process;
};

}  // namespace testing
}  // namespace hostplatform
