// System-property change notification of libutils.
#pragma once

#include <cstdint>

namespace android {

typedef void (*sysprop_change_callback)(void);

// Registers a callback run by report_sysprop_change(); higher priorities run first.
void add_sysprop_change_callback(sysprop_change_callback cb, int priority);
// Tells the process that system properties changed: runs every registered callback.
void report_sysprop_change();

}  // namespace android

namespace hostplatform {
namespace testing {
// Number of report_sysprop_change() calls since the process started.
uint64_t syspropChangeCount();
}  // namespace testing
}  // namespace hostplatform
