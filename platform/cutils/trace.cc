// Host trace: the category mask and ready flag as atomics, sections recorded only
// while a test recorder runs.
#include <cutils/trace.h>
#include <cutils/trace_recorder.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <unistd.h>

extern "C" {
// Starts clear so the first tag test runs atrace_setup; the mask starts with only the
// always-enabled bit.
std::atomic<bool> atrace_is_ready{false};
std::atomic<uint64_t> atrace_enabled_tags{ATRACE_TAG_ALWAYS};
}

namespace {

struct Recorder {
    std::mutex lock;
    std::atomic<bool> on{false};
    std::vector<hostplatform::testing::TraceEvent> events;
};

Recorder& recorder() {
    static Recorder* r = new Recorder;  // never destroyed: sections may end during exit
    return *r;
}

void record(bool begin, const char* name) {
    Recorder& r = recorder();
    // Checked without the lock, so a section costs no locking while nothing records.
    if (!r.on.load(std::memory_order_acquire)) return;
    hostplatform::testing::TraceEvent e;
    e.tid = gettid();
    e.begin = begin;
    if (begin && name) e.name = name;
    std::lock_guard<std::mutex> guard(r.lock);
    // Rechecked under the lock, so an event that raced traceRecordEnd is dropped instead of
    // landing after its clear.
    if (r.on.load(std::memory_order_relaxed)) r.events.push_back(std::move(e));
}

}  // namespace

extern "C" void atrace_setup() {
    uint64_t tags = ATRACE_TAG_ALWAYS;
    if (const char* env = getenv("HOST_ATRACE_TAGS")) {
        char* end = nullptr;
        // Base 0 takes decimal, 0x hex and leading-zero octal; the whole string must parse, else
        // only the always-enabled bit stays.
        unsigned long long v = strtoull(env, &end, 0);
        if (end != env && *end == '\0') tags |= v;
    }
    atrace_enabled_tags.store(tags, std::memory_order_relaxed);
    // The release store makes the mask visible before the flag, pairing with the acquire load in
    // atrace_init.
    atrace_is_ready.store(true, std::memory_order_release);
}

extern "C" void atrace_begin_body(const char* name) { record(true, name); }
extern "C" void atrace_end_body() { record(false, nullptr); }

namespace hostplatform {
namespace testing {

void traceRecordBegin() {
    Recorder& r = recorder();
    std::lock_guard<std::mutex> guard(r.lock);
    // Cleared before recording starts, so events from an earlier session are dropped.
    r.events.clear();
    r.on.store(true, std::memory_order_release);
}

std::vector<TraceEvent> traceRecordTake() {
    Recorder& r = recorder();
    std::lock_guard<std::mutex> guard(r.lock);
    std::vector<TraceEvent> out;
    // The swap hands out the events and leaves the shared list empty for the next ones.
    out.swap(r.events);
    return out;
}

void traceRecordEnd() {
    Recorder& r = recorder();
    std::lock_guard<std::mutex> guard(r.lock);
    r.on.store(false, std::memory_order_release);
    r.events.clear();
}

TraceRecorder::TraceRecorder(unsigned long long enabledTags) {
    atrace_init();
    saved_ = atrace_enabled_tags.load();
    // The old mask is saved for the destructor; the always-enabled bit is forced on.
    atrace_enabled_tags.store(enabledTags | ATRACE_TAG_ALWAYS);
    traceRecordBegin();
}

TraceRecorder::~TraceRecorder() {
    traceRecordEnd();
    atrace_enabled_tags.store(saved_);
}

const std::vector<TraceEvent>& TraceRecorder::events() {
    // Taking clears the shared list, so events are kept here and each call appends only those
    // recorded since the last one.
    for (auto& e : traceRecordTake()) events_.push_back(std::move(e));
    return events_;
}

std::vector<std::string> TraceRecorder::begun() {
    std::vector<std::string> names;
    for (const auto& e : events())
        if (e.begin) names.push_back(e.name);
    return names;
}

bool TraceRecorder::balanced() {
    std::map<pid_t, int> depth;
    for (const auto& e : events()) {
        // Depth is kept per thread id; an end with nothing open on its own thread fails at once,
        // and any section still open fails after the loop.
        int& d = depth[e.tid];
        if (e.begin) {
            ++d;
        } else if (--d < 0) {
            return false;
        }
    }
    for (const auto& kv : depth)
        if (kv.second != 0) return false;
    return true;
}

}  // namespace testing
}  // namespace hostplatform
