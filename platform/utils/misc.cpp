// Sysprop change callbacks and the names of status values.
#include <utils/Errors.h>
#include <utils/misc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

namespace android {

namespace {

// Process-wide registry behind add_sysprop_change_callback and report_sysprop_change; the mutex
// guards the vector only, while the report counter is atomic.
struct SyspropCallbacks {
    std::mutex lock;
    std::vector<std::pair<int, sysprop_change_callback>> callbacks;  // sorted, highest first
    std::atomic<uint64_t> reports{0};
};

SyspropCallbacks& syspropCallbacks() {
    // Never destroyed, so registering or reporting during static destruction at exit still finds
    // the registry.
    static SyspropCallbacks* s = new SyspropCallbacks;  // lives to the end of the process
    return *s;
}

}  // namespace

void add_sysprop_change_callback(sysprop_change_callback cb, int priority) {
    SyspropCallbacks& s = syspropCallbacks();
    std::lock_guard<std::mutex> guard(s.lock);
    // The new entry goes before the first one of strictly lower priority, so equal priorities run
    // in registration order: with priorities 5 and 0 registered, a second 0 lands last and a 3
    // lands between them.
    auto it = std::find_if(s.callbacks.begin(), s.callbacks.end(),
                           [&](const auto& e) { return e.first < priority; });
    s.callbacks.insert(it, {priority, cb});
}

void report_sysprop_change() {
    SyspropCallbacks& s = syspropCallbacks();
    // Counted before the callbacks run, whether or not any are registered.
    s.reports.fetch_add(1, std::memory_order_relaxed);
    std::vector<std::pair<int, sysprop_change_callback>> copy;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        // Callbacks run from a copy outside the lock, so one may register another without
        // deadlock; a callback added meanwhile first runs on the next report.
        copy = s.callbacks;
    }
    for (const auto& e : copy) e.second();
}

const char* statusToString(status_t status) {
    switch (status) {
        case OK: return "OK";
        case UNKNOWN_ERROR: return "UNKNOWN_ERROR";
        case NO_MEMORY: return "NO_MEMORY";
        case INVALID_OPERATION: return "INVALID_OPERATION";
        case BAD_VALUE: return "BAD_VALUE";
        case BAD_TYPE: return "BAD_TYPE";
        case NAME_NOT_FOUND: return "NAME_NOT_FOUND";
        case PERMISSION_DENIED: return "PERMISSION_DENIED";
        case NO_INIT: return "NO_INIT";
        case ALREADY_EXISTS: return "ALREADY_EXISTS";
        case DEAD_OBJECT: return "DEAD_OBJECT";
        case FAILED_TRANSACTION: return "FAILED_TRANSACTION";
        case BAD_INDEX: return "BAD_INDEX";
        case NOT_ENOUGH_DATA: return "NOT_ENOUGH_DATA";
        case WOULD_BLOCK: return "WOULD_BLOCK";
        case TIMED_OUT: return "TIMED_OUT";
        case UNKNOWN_TRANSACTION: return "UNKNOWN_TRANSACTION";
        case FDS_NOT_ALLOWED: return "FDS_NOT_ALLOWED";
        case UNEXPECTED_NULL: return "UNEXPECTED_NULL";
        default: break;
    }
    // Per-thread buffer: the returned text stays valid until the next unnamed status on the same
    // thread, and 32 bytes hold "status -2147483648".
    static thread_local char buf[32];
    snprintf(buf, sizeof buf, "status %d", static_cast<int>(status));
    return buf;
}

}  // namespace android

namespace hostplatform {
namespace testing {
uint64_t syspropChangeCount() {
    return android::syspropCallbacks().reports.load(std::memory_order_relaxed);
}
}  // namespace testing
}  // namespace hostplatform
