// Simulated processes for tests.
#pragma once

#include <hwbinder/ProcessState.h>
#include <hwbinder/sim.h>

#include <string>

namespace hostplatform {
namespace testing {

using sim::ProcessScope;

// A simulated process owned by the test: made on construction, ended (killed, its
// pool drained) on destruction.
class SimProcess {
public:
    explicit SimProcess(const std::string& name, size_t poolThreads = 4, bool startPool = true)
        : p_(sim::createProcess(name, poolThreads)) {
        if (startPool) sim::startPool(p_);
    }
    ~SimProcess() { sim::shutdown(p_); }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    const sim::ProcessPtr& ptr() const { return p_; }
    operator const sim::ProcessPtr&() const { return p_; }
    void kill() { sim::kill(p_); }
    bool dead() const { return sim::isDead(p_); }

    // Runs f on the calling thread as a thread of this process.
    template <typename F>
    auto run(F&& f) const -> decltype(f()) {
        ProcessScope scope(p_);
        return f();
    }

private:
    sim::ProcessPtr p_;
};

}  // namespace testing
}  // namespace hostplatform
