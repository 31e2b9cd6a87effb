// Wall-clock milliseconds of one call, as the accessor logs them.
#pragma once

#include <sys/time.h>

namespace stereo {

class Stopwatch {
public:
    Stopwatch() { gettimeofday(&mStart, nullptr); }
    int elapsedMs() const {
        timeval end;
        gettimeofday(&end, nullptr);
        return elapsedMs(mStart, end);
    }
    // Whole seconds in milliseconds plus the truncated milliseconds of each time.
    static int elapsedMs(const timeval& start, const timeval& end) {
        return static_cast<int>((end.tv_sec - start.tv_sec) * 1000 + end.tv_usec / 1000 - start.tv_usec / 1000);
    }

private:
    timeval mStart;
};

}  // namespace stereo
