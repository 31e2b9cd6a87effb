// libvelmormag benchmark.
//
// Through a fresh copy of the library (calibration file in a temporary directory):
//   - VELMOR_Calibrating in steady state (accuracy 3, slow turn: sample scan, no refit),
//   - VELMOR_Calibrating steps that run an intermediate sphere fit,
//   - the save step (full fit, write, fsync, rename), as latency,
//   - VELMOR_GetOrientation with a steady heading and with alternating headings,
//   - heap allocations over 100000 steady steps (expected 0).
// Directly on the kernel: the sphere fit of 18 and 35 samples.
// Static memory of the shipped library (.data + .bss) is reported as a counter.
// The repeated ones run for 0.1 s of measured time each unless --benchmark_min_time says
// otherwise: five repetitions of that many steps show the spread well enough.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "lib_instance.h"
#include "report.h"
#include "spherefit.h"
#include "synthetic_device.h"

using namespace velmor_test;
using Clock = std::chrono::steady_clock;

namespace {

struct Prepared {
    MagLibEvent acc;
    MagLibEvent mag;
};

// Sample k of a sequence, 20 ms apart, as the entry points take it.
Prepared Prepare(const Sample& s, int k) {
    Prepared p = {};
    p.acc.timestamp = p.mag.timestamp = 20000000LL * (k + 1);
    std::memcpy(p.acc.data, s.acc.data(), sizeof(float) * 3);
    std::memcpy(p.mag.data, s.mag.data(), sizeof(float) * 3);
    return p;
}

// Samples of a device turning slowly about up.
std::vector<Prepared> SlowTurn(int n, double degPerStep) {
    SyntheticDevice dev(kFieldA);
    std::vector<Prepared> out;
    for (int k = 0; k < n; ++k) out.push_back(Prepare(dev.At(Attitude(degPerStep * k, 8.0, -4.0), k), k));
    return out;
}

void Step(const MagLibApiInterface& api, const Prepared& p, MagLibEvent* out) {
    api.SetAccData(&p.acc);
    api.Calibrating(&p.mag, out);
}

std::unique_ptr<LibInstance> CalibratedCopy() {
    auto lib = std::make_unique<LibInstance>();
    lib->writeCalib("0.120000 -0.250000 0.080000 0.459149\r\n");
    lib->init();
    return lib;
}

void BM_CalibratingSteady(benchmark::State& state) {
    auto lib = CalibratedCopy();
    const auto& api = lib->api();
    const auto samples = SlowTurn(4000, 0.05);
    MagLibEvent out;
    for (int k = 0; k < 200; ++k) Step(api, samples[k], &out);  // windows and filters full
    size_t k = 200;
    for (auto _ : state) {
        Step(api, samples[k], &out);
        benchmark::DoNotOptimize(out);
        if (++k == samples.size()) k = 200;
    }
    if (out.accuracy != 3) state.SkipWithError("accuracy left 3");
}
BENCHMARK(BM_CalibratingSteady)->Repetitions(5)->ReportAggregatesOnly(true);

// Collection cycles of 17 samples collected, then 17 steps that each fit all samples so
// far (18 to 34), then a far sample that restarts the buffer. One iteration is one
// fitting step: the collecting steps and the far sample run with the clocks paused, so
// that both the time and the CPU time are those of the fitting steps alone.
void BM_CalibratingWithFit(benchmark::State& state) {
    auto lib = std::make_unique<LibInstance>();
    lib->init();
    const auto& api = lib->api();
    SyntheticDevice dev(kFieldA);
    const auto tumble = TumbleAttitudes(kFieldA);
    std::vector<Prepared> cycle;
    for (int k = 0; k < 34; ++k) cycle.push_back(Prepare(dev.At(tumble[k], k), k));
    // Corrected sample 1.5 gauss from the first one: the buffer restarts.
    const Vec3 b0 = dev.BodyField(tumble[0]);
    const double n0 = Norm(b0);
    Sample far = dev.At(tumble[0], 0);
    far.mag = dev.RawMag({b0[0] - 1.5 * b0[0] / n0, b0[1] - 1.5 * b0[1] / n0, b0[2] - 1.5 * b0[2] / n0});
    cycle.push_back(Prepare(far, 34));

    MagLibEvent out;
    int fits = 0;
    size_t next = 17;  // the cycle's next fitting step
    for (auto _ : state) {
        if (next == 17) {
            state.PauseTiming();
            for (size_t i = 0; i < 17; ++i) Step(api, cycle[i], &out);
            state.ResumeTiming();
        }
        const auto start = Clock::now();
        Step(api, cycle[next], &out);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        fits += out.accuracy > 0;
        if (++next == 34) {
            state.PauseTiming();
            Step(api, cycle[34], &out);
            next = 17;
            state.ResumeTiming();
        }
    }
    if (fits == 0) state.SkipWithError("no accepted fit");
}
BENCHMARK(BM_CalibratingWithFit)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true);

void BM_SphereFit(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    SyntheticDevice dev(kFieldA);
    const auto tumble = TumbleAttitudes(kFieldA);
    float samples[35][3];
    for (int i = 0; i < 35; ++i) {
        const Vec3 b = dev.BodyField(tumble[i]);
        for (int j = 0; j < 3; ++j) samples[i][j] = static_cast<float>(b[j] + kHardIron[j]);
    }
    for (auto _ : state) {
        SphereFitResult r = velmor::FitSphere(samples, n, 0.85f, 1.15f, false);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_SphereFit)->Arg(18)->Arg(35)->Repetitions(5)->ReportAggregatesOnly(true);

// The step that completes a full calibration: fit of 35 samples, file write, fsync,
// rename. Reported as latency (mean and maximum over the iterations).
void BM_SaveStep(benchmark::State& state) {
    SyntheticDevice dev(kFieldA);
    const auto tumble = TumbleAttitudes(kFieldA);
    double maxSeconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        auto lib = std::make_unique<LibInstance>();
        lib->init();
        MagLibEvent out;
        std::vector<Prepared> steps;
        for (int k = 0; k < 36; ++k) steps.push_back(Prepare(dev.At(tumble[k], k), k));
        for (int k = 0; k < 35; ++k) Step(lib->api(), steps[k], &out);
        const auto start = Clock::now();
        state.ResumeTiming();
        Step(lib->api(), steps[35], &out);
        state.PauseTiming();
        maxSeconds = std::max(maxSeconds, std::chrono::duration<double>(Clock::now() - start).count());
        if (out.accuracy != 3) state.SkipWithError("no full calibration");
        lib.reset();
        state.ResumeTiming();
    }
    state.counters["max_us"] = maxSeconds * 1e6;
}
BENCHMARK(BM_SaveStep)->Iterations(50)->Unit(benchmark::kMicrosecond);

// arg 0: steady heading; arg 1: headings alternating 180 degrees apart.
void BM_GetOrientation(benchmark::State& state) {
    auto lib = CalibratedCopy();
    const auto& api = lib->api();
    const bool alternate = state.range(0) != 0;
    SyntheticDevice dev(kFieldA);
    std::vector<Prepared> samples;
    for (int k = 0; k < 64; ++k) {
        const double heading = alternate ? (k % 2 ? 200.0 : 20.0) : 20.0;
        samples.push_back(Prepare(dev.At(Attitude(heading, 8.0, -4.0), k), k));
    }
    MagLibEvent out, ori;
    for (int k = 0; k < 64; ++k) {
        Step(api, samples[k], &out);
        api.GetOrientation(&ori);
    }
    size_t k = 0;
    for (auto _ : state) {
        if (alternate) {  // new data each call, its step untimed
            state.PauseTiming();
            Step(api, samples[k++ % samples.size()], &out);
            state.ResumeTiming();
        }
        const auto start = Clock::now();
        api.GetOrientation(&ori);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        benchmark::DoNotOptimize(ori);
    }
}
BENCHMARK(BM_GetOrientation)->Arg(0)->Arg(1)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true);

// Heap allocations over 100000 steady steps with every getter, and static memory.
void BM_Memory(benchmark::State& state) {
    auto lib = CalibratedCopy();
    const auto& api = lib->api();
    const auto samples = SlowTurn(4000, 0.05);
    MagLibEvent out, e;
    long allocations = 0;
    for (auto _ : state) {
        AllocCountingBegin();
        for (int i = 0; i < 100000; ++i) {
            Step(api, samples[200 + i % 3800], &out);
            api.GetOrientation(&e);
            api.GetRotationVector(&e);
            api.GetGravity(&e);
            api.GetLinearaccel(&e);
            api.GetVirtualGyro(&e);
            api.GetGeoMagnetic(&e);
        }
        allocations += AllocCountingEnd();
    }
    state.counters["heap_allocs"] = static_cast<double>(allocations);

    long data = 0, bss = 0;
    if (FILE* p = popen("size -A '" VELMOR_LIB_FOR_SIZE "'", "r")) {
        char name[64];
        long size = 0, addr = 0;
        char line[256];
        while (fgets(line, sizeof line, p)) {
            if (std::sscanf(line, "%63s %ld %ld", name, &size, &addr) != 3) continue;
            if (std::strcmp(name, ".data") == 0) data = size;
            if (std::strcmp(name, ".bss") == 0) bss = size;
        }
        pclose(p);
    }
    state.counters["static_data_bss_bytes"] = static_cast<double>(data + bss);
}
BENCHMARK(BM_Memory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return benchreport::runMain(argc, argv, {"--benchmark_min_time=0.1"}); }
