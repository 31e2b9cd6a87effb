// The trace sections of HIDL calls (the HAL tag) that one test makes, in a test program
// whose tests share a process: recording starts once every task runner of the process is
// idle, so that no section an earlier test began (a one-way call still ending on its
// worker) ends in this test's recording.
#pragma once

#include <cutils/trace.h>
#include <cutils/trace_recorder.h>
#include <hidl/TaskRunner.h>

namespace hostplatform {
namespace testing {

namespace detail {
struct TaskRunnersIdle {
    TaskRunnersIdle() { waitForTaskRunnersIdle(); }
};
}  // namespace detail

// Bases are built in order: the wait comes before the recorder starts.
class HalTraceRecorder : private detail::TaskRunnersIdle, public TraceRecorder {
public:
    HalTraceRecorder() : TraceRecorder(ATRACE_TAG_HAL) {}
};

}  // namespace testing
}  // namespace hostplatform
