// ostrel benchmark: whole-process time of a translation, as a user of the program sees it.
//
// For a small script (the two-kernel test fixture), a larger generated one (many gate
// kernels, each calling into a chain of helpers with loops), a generated one with script
// globals (N kernels x M plain globals x K static helpers that pass pointers into
// allocations on, so that each is cloned for the global address space) and one that calls a
// built-in of every family of the built-in lowering (the "builtins" test fixture), ostrel at
// -O0 and -O3, for -spir32, -spir64 and both targets, the three in turn with:
//   - at -O0 the floor: opt-14 -O0 reading and writing the same module, once per target (the
//     work no translation with the same LLVM can avoid: loading the library, reading,
//     writing); it runs once, and counts twice against both targets;
//   - at -O3 the peers: opt-14 -O3 on the same module, once per target likewise, with its
//     default (new) pass manager and with the legacy pass manager, whose standard pipeline
//     ostrel runs.
// Every run is a process of its own; peak RSS and output size (for both targets) are
// counters. Each fixture and level is repeated, the first of its runs turning from one
// repetition to the next, and the ratios to the floor or peers are taken within each
// repetition: the tables at the end give their medians with the lowest and highest. The
// target is ostrel -O0 within 1.5 times the floor.
//
// Scaling, whole processes again: ostrel -O0 for both targets in turn with the floor on the
// large script at 1 to 2,000 kernels (every kernel sampling the one shared allocation
// through the sampler global), and on the globals script at 500 and 1,000 globals and at
// 500 and 1,000 helpers passing pointers into an allocation (address space 1 once
// translated). The target: within 1.3 times the floor at every size, at most 2.2 times the
// time when the kernels, globals or helpers double, and a peak RSS at the most kernels no
// larger than the floor's.
//
// Output folders, whole processes: ostrel -O0 on the small script for both targets, its
// outputs there already (each replaced through a temporary), in a folder of 100,000 other
// files in turn with the same in an empty folder. A save finds the temporaries that killed
// runs left by looking up the few names they may have, never by listing the folder: the
// target is the same time in both.
//
// In-process, one spir64 translation at -O0 (Compiler::Compile on bitcode in memory) of the
// globals script as N, M and K double, one at a time, each in turn with the script of the
// base size: the time must grow linearly (each doubling at most about doubles it); and of a
// call tree of depth 10 whose helpers pass a pointer into an allocation on, in turn with the
// same tree passing values: the address-space correction may cost at most twice the time of
// the tree it does not have to change.
#include <benchmark/benchmark.h>
#include <llvm/AsmParser/Parser.h>
#include <llvm/Bitcode/BitcodeWriter.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Support/raw_ostream.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "compiler.h"
#include "process_runs.h"
#include "report.h"
#include "turns.h"

extern char** environ;

namespace {

using benchreport::Entrant;
using benchreport::inTurns;
using benchreport::runInTurn;
using ostrel::bench::Spawn;

std::string g_workDir;
std::string g_largeFixture;
std::string g_globalsFixture;

long FileSize(const std::string& path) {
  struct stat st = {};
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

// What every generated script starts with: the 32-bit input's target, its handle types and
// the allocation and sampler every kernel samples.
constexpr const char* kScriptHeader =
    "target datalayout = \"e-m:e-p:32:32-Fi8-i64:64-v128:64:128-a:0:32-n32-S64\"\n"
    "target triple = \"armv7-none-linux-gnueabi\"\n\n"
    "%struct.rs_allocation = type { i32* }\n"
    "%struct.rs_sampler = type { i32* }\n"
    "@gIn = common global %struct.rs_allocation zeroinitializer, align 4\n"
    "@gSampler = common global %struct.rs_sampler zeroinitializer, align 4\n";

// The start of a gate kernel's body, from its coordinates %x and %y to the sample %t.
constexpr const char* kGateSample =
    "  %fx = uitofp i32 %x to float\n"
    "  %fy = uitofp i32 %y to float\n"
    "  %p0 = insertelement <2 x float> undef, float %fx, i32 0\n"
    "  %pos = insertelement <2 x float> %p0, float %fy, i32 1\n"
    "  %uv = call <2 x float> @_Z3madDv2_fS_S_(<2 x float> %pos, <2 x float> %pos, <2 x float> %pos)\n"
    "  %a = load [1 x i32], [1 x i32]* bitcast (%struct.rs_allocation* @gIn to [1 x i32]*)\n"
    "  %s = load [1 x i32], [1 x i32]* bitcast (%struct.rs_sampler* @gSampler to [1 x i32]*)\n"
    "  %t = call <4 x float> @_Z8rsSample13rs_allocation10rs_samplerDv2_f([1 x i32] %a, [1 x i32] %s, <2 x float> %uv)\n";

// The gate built-ins' declarations and the script metadata of kernels named kernel0 to
// kernel<count - 1>, each of signature 3 (input and output).
std::string GateDeclarationsAndKernelMetadata(int count) {
  std::string names, signatures, entries;
  for (int k = 0; k < count; ++k) {
    const std::string sep = k == 0 ? "" : ", ";
    names += sep + "!" + std::to_string(2 * k);
    signatures += sep + "!" + std::to_string(2 * k + 1);
    entries += "!" + std::to_string(2 * k) + " = !{!\"kernel" + std::to_string(k) + "\"}\n";
    entries += "!" + std::to_string(2 * k + 1) + " = !{!\"3\"}\n";
  }
  return "declare <2 x float> @_Z3madDv2_fS_S_(<2 x float>, <2 x float>, <2 x float>)\n"
         "declare <4 x float> @_Z8rsSample13rs_allocation10rs_samplerDv2_f([1 x i32], [1 x i32], <2 x float>)\n"
         "declare float @_Z5rsqrtf(float)\n"
         "declare float @_Z4sqrtf(float)\n"
         "declare float @_Z4atanf(float)\n"
         "declare <4 x i8> @_Z17rsPackColorTo8888Dv4_f(<4 x float>)\n\n"
         "!\\23rs_export_foreach_name = !{" + names + "}\n"
         "!\\23rs_export_foreach = !{" + signatures + "}\n" + entries;
}

// A script with `kernels` gate kernels; kernel k calls helper k % helpers. Each helper runs a
// loop and calls the next one, in chains of four, so that optimisation has work to do.
std::string LargeScript(int kernels, int helpers) {
  std::string ir = std::string(kScriptHeader) + "\n";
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
  for (int k = 0; k < kernels; ++k) {
    ir += "define void @kernel" + std::to_string(k) +
          "(<4 x i8>* %in, <4 x i8>* %out, i32 %x, i32 %y) {\n" + kGateSample +
          "  %r = extractelement <4 x float> %t, i32 0\n"
          "  %r1 = call float @_Z5rsqrtf(float %r)\n"
          "  %r2 = call float @_Z4sqrtf(float %r1)\n"
          "  %r3 = call float @_Z4atanf(float %r2)\n"
          "  %r4 = call float @helper" + std::to_string(k % helpers) + "(float %r3, i32 %x)\n"
          "  %c = insertelement <4 x float> %t, float %r4, i32 0\n"
          "  %px = call <4 x i8> @_Z17rsPackColorTo8888Dv4_f(<4 x float> %c)\n"
          "  store <4 x i8> %px, <4 x i8>* %out\n"
          "  ret void\n}\n\n";
  }
  return ir + GateDeclarationsAndKernelMetadata(kernels);
}

// A script of `kernels` gate kernels, `globals` plain script globals (gathered into the
// global context) and `helpers` static helpers in call chains of `chain`. Kernel k reads
// global k % globals and calls the start of a chain; each helper reads a global and calls
// the next one of its chain. With `pointers` every call passes the kernel's output element
// on, a pointer into an allocation once the kernels take their allocations, so that every
// helper is cloned for the global address space; without, the calls pass values.
std::string GlobalsScript(int kernels, int globals, int helpers, int chain, bool pointers) {
  const std::string ptr = pointers ? "float* %p" : "float %p";
  std::string ir = kScriptHeader;
  for (int g = 0; g < globals; ++g)
    ir += "@g" + std::to_string(g) + " = common global float 0.000000e+00, align 4\n";
  ir += "\n";
  for (int h = 0; h < helpers; ++h) {
    const std::string global = "@g" + std::to_string(h % globals);
    ir += "define internal float @h" + std::to_string(h) + "(" + ptr + ", float %v) {\n"
          "  %g = load float, float* " + global + ", align 4\n";
    ir += pointers ? "  %a = load float, float* %p, align 4\n"
                     "  %q = getelementptr inbounds float, float* %p, i32 1\n"
                   : "  %a = fadd float %p, 1.000000e+00\n"
                     "  %q = fmul float %p, 2.000000e+00\n";
    ir += "  %s = fadd float %a, %g\n  %t = fadd float %s, %v\n";
    if ((h + 1) % chain != 0 && h + 1 < helpers) {
      ir += "  %r = call float @h" + std::to_string(h + 1) + "(" +
            (pointers ? "float* %q" : "float %q") + ", float %t)\n  ret float %r\n}\n\n";
    } else {
      ir += "  ret float %t\n}\n\n";
    }
  }
  const int chains = (helpers + chain - 1) / chain;
  for (int k = 0; k < kernels; ++k) {
    const std::string start = "@h" + std::to_string((k % chains) * chain);
    ir += "define void @kernel" + std::to_string(k) +
          "(<4 x float>* %in, float* %out, i32 %x, i32 %y) {\n" + kGateSample +
          "  %g = load float, float* @g" + std::to_string(k % globals) + ", align 4\n"
          "  %r = extractelement <4 x float> %t, i32 0\n"
          "  %r0 = fmul float %r, %g\n"
          "  %r1 = call float @_Z5rsqrtf(float %r0)\n"
          "  %r2 = call float @_Z4sqrtf(float %r1)\n"
          "  %r3 = call float @_Z4atanf(float %r2)\n"
          "  %h = call float " + start + "(" + (pointers ? "float* %out" : "float %r2") +
          ", float %r3)\n"
          "  %c = insertelement <4 x float> %t, float %h, i32 0\n"
          "  %px = call <4 x i8> @_Z17rsPackColorTo8888Dv4_f(<4 x float> %c)\n"
          "  store float %h, float* %out\n"
          "  ret void\n}\n\n";
  }
  return ir + GateDeclarationsAndKernelMetadata(kernels);
}

// The bitcode of a script written as IR, in memory; empty when it does not parse.
std::string Bitcode(const std::string& ir) {
  llvm::LLVMContext context;
  llvm::SMDiagnostic error;
  std::unique_ptr<llvm::Module> module = llvm::parseAssemblyString(ir, error, context);
  if (!module) return {};
  std::string bytes;
  llvm::raw_string_ostream os(bytes);
  llvm::WriteBitcodeToFile(*module, os);
  os.flush();
  return bytes;
}

const std::string& Fixture(int which) {
  static const std::string small = SMALL_FIXTURE;
  static const std::string builtins = BUILTINS_FIXTURE;
  return which == 0 ? small : which == 1 ? g_largeFixture : which == 2 ? g_globalsFixture
                                                                        : builtins;
}
const char* kFixtureNames[] = {"small", "large", "globals", "builtins"};

enum Targets { kSpir32 = 1, kSpir64 = 2, kBoth = 3 };
const char* kTargetNames[] = {"", "spir32", "spir64", "both"};

void Report(benchmark::State& state, long peakRss, long outputSize) {
  state.counters["peak_rss_kib"] = static_cast<double>(peakRss);
  state.counters["output_bytes"] = static_cast<double>(outputSize);
}

// How often each case runs in turn with its floor or peers: enough repetitions for their
// spread to show, few enough for the whole program to take about a minute. The
// translations in this process take milliseconds: they can afford more.
constexpr int kRepetitions = 3;
constexpr int kInProcessRepetitions = 5;

// ostrel on `input` for `targets` at -O0 or -O3, its outputs in the work folder.
std::vector<std::string> OstrelArgs(const std::string& input, int targets, int level) {
  std::vector<std::string> args = {OSTREL_PATH, input};
  if (targets & kSpir32) args.insert(args.end(), {"-spir32", g_workDir + "/out.spir32"});
  if (targets & kSpir64) args.insert(args.end(), {"-spir64", g_workDir + "/out.spir64"});
  args.push_back(level == 0 ? "-O0" : "-O3");
  return args;
}

long OutputSize(int targets) {
  return ((targets & kSpir32) ? FileSize(g_workDir + "/out.spir32") : 0) +
         ((targets & kSpir64) ? FileSize(g_workDir + "/out.spir64") : 0);
}

// opt-14 at -O0 or -O3 on `input`, once per target: `runs` processes, one after another.
Entrant OptRuns(const char* name, const std::string& input, int runs, int level, bool legacyPassManager,
                long* peakRss) {
  std::vector<std::string> args = {OPT_PATH, level == 0 ? "-O0" : "-O3", input, "-o", g_workDir + "/opt.bc"};
  if (legacyPassManager) args.push_back("-enable-new-pm=0");
  return {name, [args, runs, peakRss] {
            for (int i = 0; i < runs; ++i)
              if (!Spawn(args, peakRss)) return false;
            return true;
          }};
}

// The peers of ostrel at a level: opt-14 at the same level (at -O0 the floor), and at -O3
// also opt-14 with the legacy pass manager.
std::vector<std::string> PeersAt(int level) {
  if (level == 0) return {"opt"};
  return {"opt", "legacy_opt"};
}

// The counter of the ratio of ostrel for `targets` to a peer ("x_opt_both", ...).
std::string RatioCounter(const std::string& peer, int targets) {
  return "x_" + peer + "_" + kTargetNames[targets];
}

// Args: fixture (0 small, 1 large, 2 globals, 3 builtins), level (0 or 3). ostrel for both
// targets (the run's time), for -spir32 and for -spir64 alone ("spir32", "spir64"), in turn
// with one run of each peer of that level (PeersAt). A peer runs once per target: once
// for one target, twice for both, so that its time for both is twice its one run. The
// ratios are counters RatioCounter(peer, targets).
void BM_Ostrel(benchmark::State& state) {
  const std::string& input = Fixture(static_cast<int>(state.range(0)));
  const int level = static_cast<int>(state.range(1));
  long peakRss = 0, unused = 0;
  std::vector<Entrant> entrants;
  for (int targets : {kBoth, kSpir32, kSpir64}) {
    const std::vector<std::string> args = OstrelArgs(input, targets, level);
    long* rss = targets == kBoth ? &peakRss : &unused;
    entrants.push_back({kTargetNames[targets], [args, rss] { return Spawn(args, rss); }, false});
  }
  for (const std::string& peer : PeersAt(level)) {
    entrants.push_back(OptRuns(peer.c_str(), input, 1, level, peer == "legacy_opt", &unused));
    entrants.back().compared = false;
  }
  const std::vector<double> seconds = runInTurn(state, entrants);
  if (seconds.empty()) return;
  const int targets[] = {kBoth, kSpir32, kSpir64};
  for (size_t p = 3; p < seconds.size(); ++p)
    for (size_t t = 0; t < 3; ++t)
      state.counters[RatioCounter(entrants[p].name, targets[t])] =
          seconds[t] / (seconds[p] * (targets[t] == kBoth ? 2 : 1));
  Report(state, peakRss, OutputSize(kBoth));
}

void Arguments(benchmark::internal::Benchmark* b) {
  b->ArgNames({"fixture", "O"});
  for (int fixture : {0, 1, 2, 3})
    for (int level : {0, 3}) b->Args({fixture, level});
  // The work happens in child processes: only the wall-clock time means anything.
  b->Unit(benchmark::kMillisecond);
  inTurns(b, kRepetitions);
}

BENCHMARK(BM_Ostrel)->Apply(Arguments);

// The scaling scripts: by kernels (the large script, at most 100 helpers), by globals and by
// helpers (the globals script, helpers passing pointers).
enum ScalingDimension { kKernels = 0, kGlobals = 1, kHelpers = 2 };
const char* kDimensionNames[] = {"kernels", "globals", "helpers"};
constexpr int kKernelCounts[] = {1, 100, 1000, 2000};
constexpr int kGlobalCounts[] = {500, 1000};
constexpr int kHelperCounts[] = {500, 1000};
// The globals and helpers scripts: this many kernels, and this many of the other dimension
// (globals, or helpers in chains of four).
constexpr int kScalingKernels = 100;
constexpr int kScalingOthers = 32;

// The scaling scripts written so far, by (dimension, count); empty when one cannot be made.
std::map<std::pair<int, int>, std::string> g_scalingFiles;

// The bitcode file of a scaling script, written on first use. A child process makes it: the
// programs measured start as copies of this process (posix_spawn), and their peak RSS would
// include what parsing a large script here had used.
const std::string& ScalingFixture(int dimension, int count) {
  auto [it, inserted] = g_scalingFiles.try_emplace({dimension, count});
  if (!inserted) return it->second;
  const std::string path = g_workDir + "/scale_" + std::to_string(dimension) + "_" +
                           std::to_string(count) + ".bc";
  const pid_t child = fork();
  if (child == 0) {
    // Every kernel reaches a chain of helpers of its own, so that all helpers are
    // translated.
    const std::string ir =
        dimension == kKernels ? LargeScript(count, std::min(count, 100))
        : dimension == kGlobals
            ? GlobalsScript(kScalingKernels, count, kScalingOthers, 4, /*pointers=*/true)
            : GlobalsScript(kScalingKernels, kScalingOthers, count, count / kScalingKernels,
                            /*pointers=*/true);
    const std::string bitcode = Bitcode(ir);
    std::ofstream out(path, std::ios::binary);
    out << bitcode;
    out.close();
    _exit(!bitcode.empty() && out.good() ? 0 : 1);
  }
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
      WEXITSTATUS(status) == 0)
    it->second = path;
  return it->second;
}

// Args: dimension, count. ostrel -O0 for both targets in turn with the floor, opt-14 -O0
// once per target ("floor"); the floor's peak RSS is the counter "floor_peak_rss_kib".
void BM_OstrelScaling(benchmark::State& state) {
  const std::string& input =
      ScalingFixture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  if (input.empty()) {
    state.SkipWithError("the generated script does not parse");
    return;
  }
  long peakRss = 0, floorRss = 0;
  const std::vector<std::string> args = OstrelArgs(input, kBoth, 0);
  if (runInTurn(state, {{"ostrel", [&] { return Spawn(args, &peakRss); }},
                        OptRuns("floor", input, 2, 0, false, &floorRss)})
          .empty())
    return;
  Report(state, peakRss, OutputSize(kBoth));
  state.counters["floor_peak_rss_kib"] = static_cast<double>(floorRss);
}

void ScalingArguments(benchmark::internal::Benchmark* b) {
  b->ArgNames({"dim", "n"});
  for (int n : kKernelCounts) b->Args({kKernels, n});
  for (int n : kGlobalCounts) b->Args({kGlobals, n});
  for (int n : kHelperCounts) b->Args({kHelpers, n});
  b->Unit(benchmark::kMillisecond);
  inTurns(b, kRepetitions);
}
BENCHMARK(BM_OstrelScaling)->Apply(ScalingArguments);

// ostrel -O0 for both targets on the small script, its outputs in `folder`.
std::vector<std::string> OutputsIn(const std::string& folder) {
  return {OSTREL_PATH, SMALL_FIXTURE, "-spir32", folder + "/out.spir32", "-spir64", folder + "/out.spir64", "-O0"};
}

// The folders of the outputs: empty but for them, and beside 100,000 other files, made on
// first use with the outputs of a first run in each; false when they cannot be made.
constexpr int kFilesBeside = 100000;
std::string g_emptyFolder, g_fullFolder;

// The path of the `i`th of the other files in `folder`.
std::string FileBeside(const std::string& folder, int i) {
  char name[32];
  std::snprintf(name, sizeof name, "/file%06d.spir", i);
  return folder + name;
}

bool MakeFolders() {
  if (!g_fullFolder.empty()) return true;
  const std::string empty = g_workDir + "/empty", full = g_workDir + "/full";
  if (mkdir(empty.c_str(), 0755) != 0 || mkdir(full.c_str(), 0755) != 0) return false;
  for (int i = 0; i < kFilesBeside; ++i) {
    const int fd = open(FileBeside(full, i).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    close(fd);
  }
  if (!Spawn(OutputsIn(empty)) || !Spawn(OutputsIn(full))) return false;
  g_emptyFolder = empty;
  g_fullFolder = full;
  return true;
}

// The outputs among kFilesBeside other files ("full", the run's time) in turn with the
// same in an empty folder ("empty").
void BM_OutputFolder(benchmark::State& state) {
  if (!MakeFolders()) {
    state.SkipWithError("cannot make the output folders");
    return;
  }
  const std::vector<std::string> full = OutputsIn(g_fullFolder), empty = OutputsIn(g_emptyFolder);
  runInTurn(state, {{"full", [&] { return Spawn(full); }}, {"empty", [&] { return Spawn(empty); }}});
}
BENCHMARK(BM_OutputFolder)->Unit(benchmark::kMillisecond)->Apply([](benchmark::internal::Benchmark* b) {
  inTurns(b, kRepetitions);
});

// One spir64 translation at -O0, in this process, of bitcode in memory.
Entrant Translation(const char* name, const std::string& bitcode) {
  std::shared_ptr<llvm::MemoryBuffer> input = llvm::MemoryBuffer::getMemBufferCopy(bitcode, "generated");
  return {name, [input, empty = bitcode.empty()] {
            ostrel::Compiler compiler(ostrel::TargetID::kSpir64, false, "");
            return !empty && !compiler.Compile(*input, ostrel::OptLevel::O0);
          }};
}

// The globals script with N kernels, M globals and K helpers (in chains of 4, passing
// pointers).
std::string GlobalsBitcode(int n, int m, int k) { return Bitcode(GlobalsScript(n, m, k, 4, true)); }

// Args: N kernels, M globals, K helpers, one of them twice the others: its translation in
// turn with the one of N = M = K ("base").
constexpr int kScalingBase = 64;
void BM_GlobalsScaling(benchmark::State& state) {
  runInTurn(state, {Translation("doubled", GlobalsBitcode(static_cast<int>(state.range(0)),
                                                          static_cast<int>(state.range(1)),
                                                          static_cast<int>(state.range(2)))),
                    Translation("base", GlobalsBitcode(kScalingBase, kScalingBase, kScalingBase))});
}
BENCHMARK(BM_GlobalsScaling)
    ->ArgNames({"N", "M", "K"})
    ->Args({2 * kScalingBase, kScalingBase, kScalingBase})
    ->Args({kScalingBase, 2 * kScalingBase, kScalingBase})
    ->Args({kScalingBase, kScalingBase, 2 * kScalingBase})
    ->Unit(benchmark::kMillisecond)
    ->Apply([](benchmark::internal::Benchmark* b) { inTurns(b, kInProcessRepetitions); });

// A call tree of depth 10 whose helpers pass a pointer on (every helper cloned), in turn
// with the same tree passing values ("values").
void BM_CallTree(benchmark::State& state) {
  runInTurn(state, {Translation("pointers", Bitcode(GlobalsScript(32, 16, 10 * 8, 10, true))),
                    Translation("values", Bitcode(GlobalsScript(32, 16, 10 * 8, 10, false)))});
}
BENCHMARK(BM_CallTree)->Unit(benchmark::kMillisecond)->Apply([](benchmark::internal::Benchmark* b) {
  inTurns(b, kInProcessRepetitions);
});

using benchreport::Figures;
using benchreport::Table;

// ostrel -O0 for both targets against the floor as the scripts grow, and the cost of each
// doubling (ms per run).
void AddScalingTables(const Figures& runs, std::vector<Table>* tables) {
  auto name = [](int dimension, int count) {
    return "BM_OstrelScaling/dim:" + std::to_string(dimension) + "/n:" + std::to_string(count);
  };
  Table sizes("Scaling, ostrel -O0 for both targets in turn with the floor (ms per run, medians; the ratio's range)",
              benchreport::ratioColumns(
                  {Table::key("script"), Table::key("n"), Table::figure("ostrel", "%.1f"), Table::figure("floor", "%.1f"),
                   Table::figure("ostrel KiB", "%.0f"), Table::figure("floor KiB", "%.0f"),
                   Table::figure("RSS ostrel / floor", "%.2fx")},
                  "ostrel / floor"));
  auto row = [&](int dimension, int count) {
    const std::string run = name(dimension, count);
    const double oursRss = runs.counter(run, "peak_rss_kib");
    const double floorRss = runs.counter(run, "floor_peak_rss_kib");
    const double ratio = runs.counter(run, "x_floor");
    const bool most = dimension == kKernels && count == kKernelCounts[std::size(kKernelCounts) - 1];
    std::string note = ratio > 1.3 ? "above the 1.3x target" : "";
    if (most && oursRss > floorRss) note += std::string(note.empty() ? "" : ", ") + "peak RSS above the floor's";
    sizes.row(benchreport::ratioCells({kDimensionNames[dimension], count, 1e3 * runs.seconds(run),
                                       runs.counter(run, "floor_ms"), oursRss, floorRss, oursRss / floorRss},
                                      runs, run, "x_floor"),
              note);
  };
  for (int n : kKernelCounts) row(kKernels, n);
  for (int n : kGlobalCounts) row(kGlobals, n);
  for (int n : kHelperCounts) row(kHelpers, n);
  tables->push_back(sizes);

  Table doublings("Scaling, ostrel -O0 for both targets, one dimension doubled (medians)",
                  {Table::key("script"), Table::key("from"), Table::key("to"),
                   Table::figure("time / before", "%.2fx"), Table::figure("floor's time / before", "%.2fx")});
  const struct {
    int dimension, from;
  } doubled[] = {{kKernels, kKernelCounts[std::size(kKernelCounts) - 2]},
                 {kGlobals, kGlobalCounts[0]},
                 {kHelpers, kHelperCounts[0]}};
  for (const auto& d : doubled) {
    const std::string before = name(d.dimension, d.from), after = name(d.dimension, 2 * d.from);
    const double ratio = runs.seconds(after) / runs.seconds(before);
    doublings.row({kDimensionNames[d.dimension], d.from, 2 * d.from, ratio,
                   runs.counter(after, "floor_ms") / runs.counter(before, "floor_ms")},
                  ratio > 2.2 ? "above the 2.2x target" : "");
  }
  tables->push_back(doublings);
}

// The two entrants of a run in turn: the case, and the one it is compared with.
struct InTurn {
  const char* ours;
  const char* theirs;
  const char* format;  // of their times, in ms
};

// A table of the run `run`, the case in turn with one other entrant: their times and the
// ratio's median and range, with `note` where the median is above `most`.
Table InTurnTable(const Figures& runs, const std::string& title, const std::string& run, const InTurn& entrants,
                  double most, const char* note) {
  const std::string ratio = std::string("x_") + entrants.theirs;
  Table table(title + " (ms, medians; the ratio's range)",
              benchreport::ratioColumns({Table::figure(entrants.ours, entrants.format),
                                         Table::figure(entrants.theirs, entrants.format)},
                                        std::string(entrants.ours) + " / " + entrants.theirs));
  table.row(benchreport::ratioCells({1e3 * runs.seconds(run), runs.counter(run, std::string(entrants.theirs) + "_ms")},
                                    runs, run, ratio),
            runs.counter(run, ratio) > most ? note : "");
  return table;
}

std::vector<Table> Ratios(const Figures& runs) {
  std::vector<Table> tables;
  Table peers("ostrel against opt-14, each run in turn with it (ms per run, medians; the ratio's range)",
              benchreport::ratioColumns({Table::key("fixture"), Table::key("targets"), Table::key("O"),
                                         Table::key("against"), Table::figure("ostrel", "%.1f"),
                                         Table::figure("peer", "%.1f")},
                                        "ostrel / peer"));
  for (int fixture : {0, 1, 2, 3}) {
    for (int targets : {kSpir32, kSpir64, kBoth}) {
      for (int level : {0, 3}) {
        const std::string run = "BM_Ostrel/fixture:" + std::to_string(fixture) + "/O:" + std::to_string(level);
        const double ostrel =
            targets == kBoth ? 1e3 * runs.seconds(run) : runs.counter(run, std::string(kTargetNames[targets]) + "_ms");
        for (const std::string& peer : PeersAt(level)) {
          const char* title = level == 0 ? "opt -O0 (floor)" : peer == "opt" ? "opt -O3" : "legacy-PM opt -O3";
          const double ratio = runs.counter(run, RatioCounter(peer, targets));
          peers.row(benchreport::ratioCells({kFixtureNames[fixture], kTargetNames[targets], level, title, ostrel,
                                             runs.counter(run, peer + "_ms") * (targets == kBoth ? 2 : 1)},
                                            runs, run, RatioCounter(peer, targets)),
                    level == 0 && ratio > 1.5 ? "above the 1.5x target" : "");
        }
      }
    }
  }
  tables.push_back(peers);

  const int b = kScalingBase;
  Table globals("Globals script, one spir64 translation at -O0, one dimension doubled from N = M = K = " +
                    std::to_string(b) + ", in turn with the base (ms, medians; the ratio's range)",
                benchreport::ratioColumns(
                    {Table::key("doubled"), Table::figure("doubled", "%.2f"), Table::figure("base", "%.2f")},
                    "time / base"));
  const std::pair<const char*, std::string> doubled[] = {
      {"N", "N:" + std::to_string(2 * b) + "/M:" + std::to_string(b) + "/K:" + std::to_string(b)},
      {"M", "N:" + std::to_string(b) + "/M:" + std::to_string(2 * b) + "/K:" + std::to_string(b)},
      {"K", "N:" + std::to_string(b) + "/M:" + std::to_string(b) + "/K:" + std::to_string(2 * b)}};
  for (const auto& [what, args] : doubled) {
    const std::string run = "BM_GlobalsScaling/" + args;
    const double ratio = runs.counter(run, "x_base");
    globals.row(benchreport::ratioCells({what, 1e3 * runs.seconds(run), runs.counter(run, "base_ms")}, runs, run,
                                        "x_base"),
                ratio > 2.2 ? "grows faster than linearly" : "");
  }
  tables.push_back(globals);

  AddScalingTables(runs, &tables);

  tables.push_back(InTurnTable(runs, "Output folders, ostrel -O0 for both targets, its outputs among " +
                                         std::to_string(kFilesBeside) + " other files in turn with an empty folder",
                                "BM_OutputFolder", {"among files", "empty", "%.1f"}, 1.1,
                                "above the target of the same time"));
  tables.push_back(InTurnTable(runs, "Call tree of depth 10, helpers passing pointers in turn with passing values",
                               "BM_CallTree", {"pointers", "values", "%.2f"}, 2.0, "above the 2x target"));
  return tables;
}

}  // namespace

int main(int argc, char** argv) {
  if (!benchreport::initialize(&argc, argv)) return 1;
  char dir[] = "/tmp/ostrel_bench.XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  g_workDir = dir;
  const std::string source = g_workDir + "/large.ll";
  g_largeFixture = g_workDir + "/large.bc";
  g_globalsFixture = g_workDir + "/globals.bc";
  {
    std::ofstream out(source);
    out << LargeScript(/*kernels=*/200, /*helpers=*/100);
    std::ofstream globals(g_globalsFixture, std::ios::binary);
    globals << Bitcode(GlobalsScript(/*kernels=*/200, /*globals=*/32, /*helpers=*/100, 4, true));
  }
  int status = 0;
  if (Spawn({LLVM_AS_PATH, source, "-o", g_largeFixture}, nullptr)) {
    status = benchreport::runBenchmarks(Ratios);
  } else {
    std::fprintf(stderr, "cannot assemble the generated script %s\n", source.c_str());
    status = 1;
  }
  for (const char* name :
       {"large.ll", "large.bc", "globals.bc", "out.spir32", "out.spir64", "opt.bc"})
    std::remove((g_workDir + "/" + name).c_str());
  for (const auto& [key, path] : g_scalingFiles) std::remove(path.c_str());
  for (const std::string& folder : {g_workDir + "/empty", g_workDir + "/full"}) {
    for (const char* name : {"out.spir32", "out.spir64"}) std::remove((folder + "/" + name).c_str());
    for (int i = 0; i < kFilesBeside; ++i)
      if (std::remove(FileBeside(folder, i).c_str()) != 0) break;
    rmdir(folder.c_str());
  }
  rmdir(dir);
  return status;
}
