// Replaces libc's sleep() in the test program: counts the calls and returns at once.
#include <hostplatform/testing/Sleep.h>

#include <atomic>

namespace {
std::atomic<unsigned> gCalls{0};
std::atomic<unsigned> gSeconds{0};
}  // namespace

extern "C" unsigned int sleep(unsigned int seconds) {
    gCalls.fetch_add(1);
    gSeconds.fetch_add(seconds);
    return 0;
}

namespace hostplatform {
namespace testing {
unsigned sleepCalls() { return gCalls.load(); }
unsigned sleepSeconds() { return gSeconds.load(); }
void resetSleepCalls() {
    gCalls = 0;
    gSeconds = 0;
}
}  // namespace testing
}  // namespace hostplatform
