// Trace interface of the platform's libcutils, as the deliverables call it.
//
// A section is begun with atrace_begin_body(name) and ended with atrace_end_body()
// on the same thread. Callers test atrace_is_ready (acquire) and call atrace_setup()
// when it is clear, then write only while their category bit is set in
// atrace_enabled_tags.
#pragma once

#include <atomic>
#include <cstdint>

#define ATRACE_TAG_NEVER 0
#define ATRACE_TAG_ALWAYS (1ULL << 0)
#define ATRACE_TAG_HAL (1ULL << 13)
#define ATRACE_TAG_BIT14 (1ULL << 14)

extern "C" {
extern std::atomic<bool> atrace_is_ready;
extern std::atomic<uint64_t> atrace_enabled_tags;

// Reads the enabled categories (on the host: the HOST_ATRACE_TAGS environment variable,
// a number in any C base; the always-enabled bit is always set) and marks tracing ready.
void atrace_setup();
void atrace_begin_body(const char* name);
void atrace_end_body();
}

inline void atrace_init() {
    if (!atrace_is_ready.load(std::memory_order_acquire)) atrace_setup();
}
inline uint64_t atrace_get_enabled_tags() {
    atrace_init();
    return atrace_enabled_tags.load(std::memory_order_relaxed);
}
inline bool atrace_is_tag_enabled(uint64_t tag) { return (atrace_get_enabled_tags() & tag) != 0; }
inline void atrace_begin(uint64_t tag, const char* name) {
    if (atrace_is_tag_enabled(tag)) atrace_begin_body(name);
}
inline void atrace_end(uint64_t tag) {
    if (atrace_is_tag_enabled(tag)) atrace_end_body();
}

namespace android {

// Begins a section on construction and ends it on destruction, so that it closes on
// every exit, exceptions included.
class ScopedTrace {
public:
    ScopedTrace(uint64_t tag, const char* name) : tag_(tag) { atrace_begin(tag_, name); }
    ~ScopedTrace() { atrace_end(tag_); }
    ScopedTrace(const ScopedTrace&) = delete;
    ScopedTrace& operator=(const ScopedTrace&) = delete;

private:
    uint64_t tag_;
};

}  // namespace android
