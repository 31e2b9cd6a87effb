// One measured run of vistrel_compare_bench. It calls only the library's public
// interface, so that the same program runs against another build of the library (the
// bench runs it with that build's lib directory first in LD_LIBRARY_PATH).
//
//   vistrel_compare_worker read|rewrite SECONDS ORDINARY ALONGSIDE LIST
//     ORDINARY threads each read the five records of their own photo (LIST's first
//     ORDINARY lines), or read, change and write back its depth record, over and over;
//     ALONGSIDE threads read the refocus and Google records of the remaining lines in
//     turn, each from its own place. SECONDS may be "xN": N operations per ordinary
//     thread. Prints
//       ops=N median_us=M p99_us=P wrong=W alongside_ops=A cpu_us=C switches=S faults=F
//     where `wrong` counts ordinary operations that did not read the photo's record
//     (for reads: the record the first read gave).
//   vistrel_compare_worker stream|stream-app LIMIT LIST
//     Reads the refocus record of each photo of LIST in turn; the width of the JPS image
//     of photo i (from 1) must be i. With stream-app the app initialises the process's
//     XMP toolkit first and never ends it, as an app that uses it itself may. Stops once
//     LIMIT seconds have passed. Prints ms_<i>=T for every photo read, then wrong=W.
// Either way the first line is library=PATH, the file of the library the worker runs.
#include <Vistrel.h>
#include <exempi/xmp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "WorkerProcess.h"

namespace {

using Clock = std::chrono::steady_clock;

// The five records of a photo as text; "incomplete" when one cannot be read.
std::string readAll(stereo::Vistrel& vistrel, const std::string& photo) {
    std::unique_ptr<stereo::StereoConfigInfo> config(vistrel.readStereoConfigInfo(photo));
    std::unique_ptr<stereo::StereoBufferInfo> buffers(vistrel.readStereoBufferInfo(photo));
    std::unique_ptr<stereo::SegmentMaskInfo> segment(vistrel.readSegmentMaskInfo(photo));
    std::unique_ptr<stereo::StereoDepthInfo> depth(vistrel.readStereoDepthInfo(photo));
    std::unique_ptr<stereo::GoogleStereoInfo> google(vistrel.readGoogleStereoInfo(photo));
    if (!config || !buffers || !segment || !depth || !google) return "incomplete";
    return config->toString() + buffers->toString() + segment->toString() + depth->toString() + google->toString();
}

bool rewriteDepth(stereo::Vistrel& vistrel, const std::string& photo, int turn) {
    std::unique_ptr<stereo::StereoDepthInfo> depth(vistrel.readStereoDepthInfo(photo));
    if (!depth) return false;
    depth->touchCoordXLast = turn % 1000;
    vistrel.writeStereoDepthInfo(photo, *depth);
    return true;
}

std::vector<std::string> readList(const char* path) {
    std::vector<std::string> photos;
    std::ifstream list(path);
    for (std::string line; std::getline(list, line);)
        if (!line.empty()) photos.push_back(line);
    return photos;
}

int stream(bool appInit, double limit, const std::vector<std::string>& photos) {
    if (appInit && !xmp_init()) return 1;
    const Clock::time_point end =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit));
    int wrong = 0;
    for (size_t i = 0; i < photos.size() && Clock::now() < end; ++i) {
        const Clock::time_point start = Clock::now();
        std::unique_ptr<stereo::StereoConfigInfo> config(stereo::Vistrel().readStereoConfigInfo(photos[i]));
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        wrong += !config || config->jpsWidth != static_cast<int>(i + 1);
        config.reset();
        stereo::BufferManager::releaseAll();
        printf("ms_%zu=%.1f ", i + 1, ms);
    }
    printf("wrong=%d\n", wrong);
    return 0;
}

int threads(const std::string& op, const char* seconds, int ordinary, int alongside,
            const std::vector<std::string>& photos) {
    // "xN": each ordinary thread makes N operations, then the run ends.
    const bool counted = seconds[0] == 'x';
    const long opsEach = counted ? atol(seconds + 1) : -1;
    const std::vector<std::string> others(photos.begin() + ordinary, photos.end());
    std::atomic<bool> stop{false};
    std::atomic<long> wrong{0}, alongsideOps{0};
    std::vector<std::vector<double>> times(ordinary);
    std::vector<std::thread> workers;
    for (int t = 0; t < ordinary; ++t)
        workers.emplace_back([&, t] {
            stereo::Vistrel vistrel;
            const std::string& photo = photos[t];
            const std::string first = op == "read" ? readAll(vistrel, photo) : std::string();
            stereo::BufferManager::releaseAll();
            for (int turn = 0; !stop.load(std::memory_order_relaxed) && turn != opsEach; ++turn) {
                const Clock::time_point start = Clock::now();
                const bool right = op == "read" ? first != "incomplete" && readAll(vistrel, photo) == first
                                                : rewriteDepth(vistrel, photo, turn);
                stereo::BufferManager::releaseAll();
                times[t].push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
                if (!right) ++wrong;
            }
        });
    for (int t = 0; t < alongside; ++t)
        workers.emplace_back([&, t] {
            stereo::Vistrel vistrel;
            for (size_t i = t; !stop.load(std::memory_order_relaxed); ++i) {
                const std::string& photo = others[i % others.size()];
                delete vistrel.readStereoConfigInfo(photo);
                delete vistrel.readGoogleStereoInfo(photo);
                stereo::BufferManager::releaseAll();
                ++alongsideOps;
            }
        });
    if (counted) {
        for (int t = 0; t < ordinary; ++t) workers[t].join();
        stop = true;
        for (size_t t = ordinary; t < workers.size(); ++t) workers[t].join();
    } else {
        std::this_thread::sleep_for(std::chrono::duration<double>(atof(seconds)));
        stop = true;
        for (std::thread& worker : workers) worker.join();
    }

    std::vector<double> all;
    for (const auto& t : times) all.insert(all.end(), t.begin(), t.end());
    std::sort(all.begin(), all.end());
    auto at = [&all](double q) { return all.empty() ? 0.0 : all[std::min(all.size() - 1, size_t(q * all.size()))]; };
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const double cpuUs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 + usage.ru_utime.tv_usec +
                         usage.ru_stime.tv_usec;
    printf("ops=%zu median_us=%.0f p99_us=%.0f wrong=%ld alongside_ops=%ld cpu_us=%.0f switches=%ld faults=%ld\n",
           all.size(), at(0.5), at(0.99), wrong.load(), alongsideOps.load(), cpuUs, usage.ru_nvcsw, usage.ru_minflt);
    return 0;
}

// The file of the library loaded as libvistrel.so; empty when there is none.
}  // namespace

int main(int argc, char** argv) {
    const std::string op = argc > 1 ? argv[1] : "";
    if (op != "--help") printf("library=%s\n", benchfixture::loadedLibrary("libvistrel.so").c_str());
    if ((op == "stream" || op == "stream-app") && argc == 4)
        return stream(op == "stream-app", atof(argv[2]), readList(argv[3]));
    if ((op == "read" || op == "rewrite") && argc == 6) {
        const int ordinary = atoi(argv[3]), alongside = atoi(argv[4]);
        const std::vector<std::string> photos = readList(argv[5]);
        if (ordinary >= 1 && alongside >= 0 &&
            photos.size() >= static_cast<size_t>(ordinary) + (alongside > 0 ? 1 : 0))
            return threads(op, argv[2], ordinary, alongside, photos);
    }
    fprintf(stderr,
            "usage: %s read|rewrite SECONDS ORDINARY ALONGSIDE LIST\n"
            "       %s stream|stream-app LIMIT LIST\n",
            argv[0], argv[0]);
    return 2;
}
