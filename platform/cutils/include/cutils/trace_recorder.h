// Test sink of the host trace: records begin and end events per thread.
// Not part of the Android interface.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace hostplatform {
namespace testing {

struct TraceEvent {
    pid_t tid = 0;
    bool begin = false;  // false: an end
    std::string name;    // empty for an end
};

// Starts recording, dropping earlier events. While no recorder runs, sections cost
// nothing beyond the tag tests.
void traceRecordBegin();
// Returns the events so far and clears them; recording goes on.
std::vector<TraceEvent> traceRecordTake();
void traceRecordEnd();

// Records for the lifetime of the object, with the given categories enabled
// (the always-enabled bit stays set); the previous categories come back afterwards.
class TraceRecorder {
public:
    explicit TraceRecorder(unsigned long long enabledTags);
    ~TraceRecorder();
    TraceRecorder(const TraceRecorder&) = delete;
    TraceRecorder& operator=(const TraceRecorder&) = delete;

    const std::vector<TraceEvent>& events();
    // Names of the sections begun, in order (all threads).
    std::vector<std::string> begun();
    // True when, on every thread, each end closes an open section and none stays open.
    bool balanced();

private:
    unsigned long long saved_;
    std::vector<TraceEvent> events_;
};

}  // namespace testing
}  // namespace hostplatform
