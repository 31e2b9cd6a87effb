// Test sink of the host log: records every line written while a capture runs.
// Not part of the Android interface; tests use it to check what a library logged.
#pragma once

#include <string>
#include <vector>

namespace liblog {

struct LogEntry {
    int prio = 0;
    bool has_tag = false;  // a null tag is kept apart from the empty tag
    std::string tag;
    std::string text;      // the formatted message
};

}  // namespace liblog

// Starts recording (dropping anything recorded before). While recording, lines are
// kept in memory and not echoed to stderr.
void liblog_capture_begin();
// Returns the lines recorded so far and clears them; recording goes on.
std::vector<liblog::LogEntry> liblog_capture_take();
// Stops recording; lines go to stderr again.
void liblog_capture_end();

namespace hostplatform {
namespace testing {

// Records the log for the lifetime of the object.
class LogCapture {
public:
    LogCapture() { liblog_capture_begin(); }
    ~LogCapture() { liblog_capture_end(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Every line recorded since construction (or since the last clear()).
    const std::vector<liblog::LogEntry>& entries() {
        for (auto& e : liblog_capture_take()) entries_.push_back(std::move(e));
        return entries_;
    }
    void clear() {
        liblog_capture_take();
        entries_.clear();
    }
    // Number of lines with exactly this priority, tag and text.
    size_t count(int prio, const std::string& tag, const std::string& text) {
        size_t n = 0;
        for (const auto& e : entries())
            if (e.prio == prio && e.has_tag && e.tag == tag && e.text == text) ++n;
        return n;
    }
    bool contains(int prio, const std::string& tag, const std::string& text) {
        return count(prio, tag, text) != 0;
    }
    // Texts of all lines, in order.
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (const auto& e : entries()) out.push_back(e.text);
        return out;
    }

private:
    std::vector<liblog::LogEntry> entries_;
};

}  // namespace testing
}  // namespace hostplatform
