// Trace sections of HIDL calls: written only while the HAL tag is enabled, with the
// trace library set up first when it is not ready.
#pragma once

#include <cutils/trace.h>

namespace android {
namespace hardware {
namespace details {

inline void hidlTraceBegin(const char* name) {
    if (!atrace_is_ready.load(std::memory_order_acquire)) atrace_setup();
    if (atrace_enabled_tags.load(std::memory_order_relaxed) & ATRACE_TAG_HAL) atrace_begin_body(name);
}

inline void hidlTraceEnd() {
    if (!atrace_is_ready.load(std::memory_order_acquire)) atrace_setup();
    if (atrace_enabled_tags.load(std::memory_order_relaxed) & ATRACE_TAG_HAL) atrace_end_body();
}

}  // namespace details
}  // namespace hardware
}  // namespace android
