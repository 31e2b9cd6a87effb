// Host liblog: lines go to stderr as "<P>/<tag>: <text>", or to the capture sink.
#include <android/log.h>
#include <liblog/capture.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Sink {
    std::mutex lock;
    bool capturing = false;
    std::vector<liblog::LogEntry> lines;
};

Sink& sink() {
    static Sink* s = new Sink;  // never destroyed: libraries may log from their destructors
    return *s;
}

char priorityLetter(int prio) {
    static const char kLetters[] = "??VDIWEFS";
    return (prio >= 0 && prio <= ANDROID_LOG_SILENT) ? kLetters[prio] : '?';
}

std::string format(const char* fmt, va_list ap) {
    if (fmt == nullptr) return std::string();
    va_list copy;
    va_copy(copy, ap);
    char small[512];
    int n = vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, n);
    std::string out(static_cast<size_t>(n) + 1, '\0');
    vsnprintf(&out[0], out.size(), fmt, ap);
    out.resize(static_cast<size_t>(n));
    return out;
}

// Records the line while a capture runs, else writes it to stderr. Returns true when it
// was recorded.
bool emit(int prio, const char* tag, std::string text) {
    Sink& s = sink();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.capturing) {
        liblog::LogEntry e;
        e.prio = prio;
        e.has_tag = tag != nullptr;
        if (tag) e.tag = tag;
        e.text = std::move(text);
        s.lines.push_back(std::move(e));
        return true;
    }
    // Lines that already end in a newline are not given a second one.
    const char* nl = (!text.empty() && text.back() == '\n') ? "" : "\n";
    fprintf(stderr, "%c/%s: %s%s", priorityLetter(prio), tag ? tag : "", text.c_str(), nl);
    return false;
}

}  // namespace

extern "C" int __android_log_vprint(int prio, const char* tag, const char* fmt, va_list ap) {
    emit(prio, tag, format(fmt, ap));
    return 1;
}

extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int r = __android_log_vprint(prio, tag, fmt, ap);
    va_end(ap);
    return r;
}

extern "C" int __android_log_write(int prio, const char* tag, const char* text) {
    emit(prio, tag, text ? text : "");
    return 1;
}

extern "C" void __android_log_assert(const char* cond, const char* tag, const char* fmt, ...) {
    std::string text;
    if (fmt) {
        va_list ap;
        va_start(ap, fmt);
        text = format(fmt, ap);
        va_end(ap);
    } else if (cond) {
        text = std::string("Assertion failed: ") + cond;
    }
    // The process ends with the message on stderr, captured or not (once, not twice).
    if (emit(ANDROID_LOG_FATAL, tag, text)) fprintf(stderr, "%s: %s\n", tag ? tag : "", text.c_str());
    fflush(stderr);
    abort();
}

void liblog_capture_begin() {
    Sink& s = sink();
    std::lock_guard<std::mutex> guard(s.lock);
    s.capturing = true;
    s.lines.clear();
}

std::vector<liblog::LogEntry> liblog_capture_take() {
    Sink& s = sink();
    std::lock_guard<std::mutex> guard(s.lock);
    std::vector<liblog::LogEntry> out;
    out.swap(s.lines);
    return out;
}

void liblog_capture_end() {
    Sink& s = sink();
    std::lock_guard<std::mutex> guard(s.lock);
    s.capturing = false;
    s.lines.clear();
}
