// Counts sleep() calls of the process and returns at once. Link the target
// host_sleep_interposer into the test program to use it.
#pragma once

namespace hostplatform {
namespace testing {
unsigned sleepCalls();
unsigned sleepSeconds();  // total seconds asked for
void resetSleepCalls();
}  // namespace testing
}  // namespace hostplatform
