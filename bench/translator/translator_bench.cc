// ostrel benchmark: whole-process time of a translation, as a user of the program sees it.
//
// For a small script (the two-kernel test fixture), a larger generated one (many gate
// kernels, each calling into a chain of helpers with loops) and one that calls a built-in of
// every family of the built-in lowering (the "builtins" test fixture):
//   - ostrel at -O0 and -O3, for -spir32, -spir64 and both targets;
//   - the floor: opt-14 -O0 reading and writing the same module, once per target (the work
//     no translation with the same LLVM can avoid: loading the library, reading, writing);
//   - the peers: opt-14 -O3 on the same module, once per target, with its default (new) pass
//     manager and with the legacy pass manager, whose standard pipeline ostrel runs.
// Every run is a process of its own; peak RSS and output size are counters. At the end the
// ratios are printed; the target is ostrel -O0 within 1.5 times the floor.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::string g_workDir;
std::string g_largeFixture;

// Runs a program with its output streams closed to /dev/null; returns false when it does not
// exit with status 0. Adds the child's peak RSS (KiB) to `peakRss`.
bool Spawn(const std::vector<std::string>& args, long* peakRss) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  rusage usage = {};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  if (peakRss != nullptr && usage.ru_maxrss > *peakRss) *peakRss = usage.ru_maxrss;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

long FileSize(const std::string& path) {
  struct stat st = {};
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

// A script with `kernels` gate kernels; kernel k calls helper k % helpers. Each helper runs a
// loop and calls the next one, in chains of four, so that optimisation has work to do.
std::string LargeScript(int kernels, int helpers) {
  std::string ir =
      "target datalayout = \"e-m:e-p:32:32-Fi8-i64:64-v128:64:128-a:0:32-n32-S64\"\n"
      "target triple = \"armv7-none-linux-gnueabi\"\n\n"
      "%struct.rs_allocation = type { i32* }\n"
      "%struct.rs_sampler = type { i32* }\n"
      "@gIn = common global %struct.rs_allocation zeroinitializer, align 4\n"
      "@gSampler = common global %struct.rs_sampler zeroinitializer, align 4\n\n";
  for (int h = 0; h < helpers; ++h) {
    const std::string next =
        (h + 1) % 4 != 0 && h + 1 < helpers
            ? "  %r = call float @helper" + std::to_string(h + 1) + "(float %acc1, i32 %n)\n"
            : "  %r = fadd float %acc1, 1.0\n";
    ir += "define internal float @helper" + std::to_string(h) + "(float %v, i32 %n) {\n"
          "entry:\n  br label %loop\n"
          "loop:\n"
          "  %i = phi i32 [ 0, %entry ], [ %i1, %loop ]\n"
          "  %acc = phi float [ %v, %entry ], [ %acc1, %loop ]\n"
          "  %fi = sitofp i32 %i to float\n"
          "  %m = fmul float %acc, 1.500000e+00\n"
          "  %acc1 = fadd float %m, %fi\n"
          "  %i1 = add i32 %i, 1\n"
          "  %c = icmp slt i32 %i1, %n\n"
          "  br i1 %c, label %loop, label %exit\n"
          "exit:\n" + next + "  ret float %r\n}\n\n";
  }
  std::string names, signatures, entries;
  for (int k = 0; k < kernels; ++k) {
    const std::string name = "kernel" + std::to_string(k);
    ir += "define void @" + name + "(<4 x i8>* %in, <4 x i8>* %out, i32 %x, i32 %y) {\n"
          "  %fx = uitofp i32 %x to float\n"
          "  %fy = uitofp i32 %y to float\n"
          "  %p0 = insertelement <2 x float> undef, float %fx, i32 0\n"
          "  %pos = insertelement <2 x float> %p0, float %fy, i32 1\n"
          "  %uv = call <2 x float> @_Z3madDv2_fS_S_(<2 x float> %pos, <2 x float> %pos, <2 x float> %pos)\n"
          "  %a = load [1 x i32], [1 x i32]* bitcast (%struct.rs_allocation* @gIn to [1 x i32]*)\n"
          "  %s = load [1 x i32], [1 x i32]* bitcast (%struct.rs_sampler* @gSampler to [1 x i32]*)\n"
          "  %t = call <4 x float> @_Z8rsSample13rs_allocation10rs_samplerDv2_f([1 x i32] %a, [1 x i32] %s, <2 x float> %uv)\n"
          "  %r = extractelement <4 x float> %t, i32 0\n"
          "  %r1 = call float @_Z5rsqrtf(float %r)\n"
          "  %r2 = call float @_Z4sqrtf(float %r1)\n"
          "  %r3 = call float @_Z4atanf(float %r2)\n"
          "  %r4 = call float @helper" + std::to_string(k % helpers) + "(float %r3, i32 %x)\n"
          "  %c = insertelement <4 x float> %t, float %r4, i32 0\n"
          "  %px = call <4 x i8> @_Z17rsPackColorTo8888Dv4_f(<4 x float> %c)\n"
          "  store <4 x i8> %px, <4 x i8>* %out\n"
          "  ret void\n}\n\n";
    const std::string sep = k == 0 ? "" : ", ";
    names += sep + "!" + std::to_string(2 * k);
    signatures += sep + "!" + std::to_string(2 * k + 1);
    entries += "!" + std::to_string(2 * k) + " = !{!\"" + name + "\"}\n";
    entries += "!" + std::to_string(2 * k + 1) + " = !{!\"3\"}\n";
  }
  ir += "declare <2 x float> @_Z3madDv2_fS_S_(<2 x float>, <2 x float>, <2 x float>)\n"
        "declare <4 x float> @_Z8rsSample13rs_allocation10rs_samplerDv2_f([1 x i32], [1 x i32], <2 x float>)\n"
        "declare float @_Z5rsqrtf(float)\n"
        "declare float @_Z4sqrtf(float)\n"
        "declare float @_Z4atanf(float)\n"
        "declare <4 x i8> @_Z17rsPackColorTo8888Dv4_f(<4 x float>)\n\n";
  ir += "!\\23rs_export_foreach_name = !{" + names + "}\n";
  ir += "!\\23rs_export_foreach = !{" + signatures + "}\n" + entries;
  return ir;
}

const std::string& Fixture(int which) {
  static const std::string small = SMALL_FIXTURE;
  static const std::string builtins = BUILTINS_FIXTURE;
  return which == 0 ? small : which == 1 ? g_largeFixture : builtins;
}
const char* kFixtureNames[] = {"small", "large", "builtins"};

enum Targets { kSpir32 = 1, kSpir64 = 2, kBoth = 3 };
const char* kTargetNames[] = {"", "spir32", "spir64", "both"};

void Report(benchmark::State& state, long peakRss, long outputSize) {
  state.counters["peak_rss_kib"] = static_cast<double>(peakRss);
  state.counters["output_bytes"] = static_cast<double>(outputSize);
}

// Args: fixture (0 small, 1 large, 2 builtins), targets (1, 2, 3), level (0 or 3).
void BM_Ostrel(benchmark::State& state) {
  const std::string& input = Fixture(static_cast<int>(state.range(0)));
  const int targets = static_cast<int>(state.range(1));
  std::vector<std::string> args = {OSTREL_PATH, input};
  if (targets & kSpir32) args.insert(args.end(), {"-spir32", g_workDir + "/out.spir32"});
  if (targets & kSpir64) args.insert(args.end(), {"-spir64", g_workDir + "/out.spir64"});
  args.push_back(state.range(2) == 0 ? "-O0" : "-O3");
  long peakRss = 0;
  for (auto _ : state) {
    if (!Spawn(args, &peakRss)) {
      state.SkipWithError("ostrel failed");
      return;
    }
  }
  Report(state, peakRss,
         ((targets & kSpir32) ? FileSize(g_workDir + "/out.spir32") : 0) +
             ((targets & kSpir64) ? FileSize(g_workDir + "/out.spir64") : 0));
}

// Args: fixture, targets, level: opt-14 at that level, once per target.
void RunOpt(benchmark::State& state, bool legacyPassManager) {
  const std::string& input = Fixture(static_cast<int>(state.range(0)));
  const int runs = state.range(1) == kBoth ? 2 : 1;
  std::vector<std::string> args = {OPT_PATH, state.range(2) == 0 ? "-O0" : "-O3", input, "-o",
                                   g_workDir + "/opt.bc"};
  if (legacyPassManager) args.push_back("-enable-new-pm=0");
  long peakRss = 0;
  for (auto _ : state) {
    for (int i = 0; i < runs; ++i) {
      if (!Spawn(args, &peakRss)) {
        state.SkipWithError("opt failed");
        return;
      }
    }
  }
  Report(state, peakRss, runs * FileSize(g_workDir + "/opt.bc"));
}

void BM_Opt(benchmark::State& state) { RunOpt(state, false); }
void BM_OptLegacyPM(benchmark::State& state) { RunOpt(state, true); }

template <int... kLevels>
void Arguments(benchmark::internal::Benchmark* b) {
  b->ArgNames({"fixture", "targets", "O"});
  for (int fixture : {0, 1, 2})
    for (int targets : {kSpir32, kSpir64, kBoth})
      for (int level : {kLevels...}) b->Args({fixture, targets, level});
  // The work happens in child processes: only the wall-clock time means anything.
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_Ostrel)->Apply(Arguments<0, 3>);
BENCHMARK(BM_Opt)->Apply(Arguments<0, 3>);
BENCHMARK(BM_OptLegacyPM)->Apply(Arguments<3>);

// Keeps the real time per iteration of every run, by name: the median when the runs are
// repeated (--benchmark_repetitions), which the machine's noise disturbs least.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter()
      : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string name = run.run_name.str();
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        medians_.insert(name);
      else if (run.run_type == Run::RT_Aggregate || medians_.count(name) != 0)
        continue;
      times_[name] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios() const {
    std::printf("\nRatios (real time per run):\n");
    std::printf("%-8s %-7s %22s %22s %22s\n", "fixture", "targets", "ostrel -O0 / opt -O0",
                "ostrel -O3 / opt -O3", "/ legacy-PM opt -O3");
    for (int fixture : {0, 1, 2}) {
      for (int targets : {kSpir32, kSpir64, kBoth}) {
        auto ratio = [&](int level, const char* peer) -> double {
          const std::string args = "/fixture:" + std::to_string(fixture) + "/targets:" +
                                   std::to_string(targets) + "/O:" + std::to_string(level) +
                                   "/real_time";
          auto ours = times_.find("BM_Ostrel" + args);
          auto theirs = times_.find(peer + args);
          if (ours == times_.end() || theirs == times_.end() || theirs->second <= 0) return 0;
          return ours->second / theirs->second;
        };
        const double o0 = ratio(0, "BM_Opt");
        std::printf("%-8s %-7s %21.2fx %21.2fx %21.2fx%s\n", kFixtureNames[fixture],
                    kTargetNames[targets], o0, ratio(3, "BM_Opt"), ratio(3, "BM_OptLegacyPM"),
                    o0 > 1.5 ? "   (-O0 above the 1.5x target)" : "");
      }
    }
  }

 private:
  std::map<std::string, double> times_;
  std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  char dir[] = "/tmp/ostrel_bench.XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  g_workDir = dir;
  const std::string source = g_workDir + "/large.ll";
  g_largeFixture = g_workDir + "/large.bc";
  {
    std::ofstream out(source);
    out << LargeScript(/*kernels=*/200, /*helpers=*/100);
  }
  int status = 0;
  if (Spawn({LLVM_AS_PATH, source, "-o", g_largeFixture}, nullptr)) {
    benchmark::Initialize(&argc, argv);
    if (!benchmark::ReportUnrecognizedArguments(argc, argv)) {
      RatioReporter reporter;
      benchmark::RunSpecifiedBenchmarks(&reporter);
      reporter.PrintRatios();
    } else {
      status = 1;
    }
    benchmark::Shutdown();
  } else {
    std::fprintf(stderr, "cannot assemble the generated script %s\n", source.c_str());
    status = 1;
  }
  for (const char* name : {"large.ll", "large.bc", "out.spir32", "out.spir64", "opt.bc"})
    std::remove((g_workDir + "/" + name).c_str());
  rmdir(dir);
  return status;
}
