// ostrel benchmark of scripts whose helpers form one long call graph, against opt-14 at the
// same level on the same input (whole processes, one run each: these take minutes):
//   - a ring of N internal helpers that call each other in turn (r0 -> r1 -> ... ->
//     r(N-1) -> r0, each call under a counter), at N = 500, 1,000, 2,000, at -O2;
//   - a chain of 100,000 helpers, each passing its value on to the next, at -O2 (it needs
//     the translation's large stack).
// Peers: opt-14 -O2 with its default (new) pass manager, and with the legacy pass manager,
// whose standard pipeline ostrel runs. At the end the time and peak-memory ratios of the
// runs measured are printed; the target is ostrel within 1.5 times opt-14 -O2.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "process_runs.h"
#include "report.h"

namespace {

using ostrel::bench::Spawn;

std::string g_workDir;

enum Shape { kRing = 0, kChain = 1 };
const char* kShapeNames[] = {"ring", "chain"};
struct Script {
  Shape shape;
  int helpers;
};
constexpr Script kScripts[] = {{kRing, 500}, {kRing, 1000}, {kRing, 2000}, {kChain, 100000}};

// One gate kernel that calls h0, then `helpers` internal helpers: in a ring, each calls the
// next while its counter (the kernel's x coordinate) lasts; in a chain, each passes its
// value to the next and the last adds one.
std::string CallGraphScript(Shape shape, int helpers) {
  std::string ir =
      "target datalayout = \"e-m:e-p:32:32-Fi8-i64:64-v128:64:128-a:0:32-n32-S64\"\n"
      "target triple = \"armv7-none-linux-gnueabi\"\n"
      "%struct.rs_allocation = type { i32* }\n"
      "%struct.rs_sampler = type { i32* }\n"
      "@gIn = common global %struct.rs_allocation zeroinitializer, align 4\n"
      "@gSampler = common global %struct.rs_sampler zeroinitializer, align 4\n\n"
      "define void @root(<4 x i8>* %in, <4 x i8>* %out, i32 %x) {\n"
      "entry:\n"
      "  %g0 = uitofp i32 %x to float\n"
      "  %g = call float @h0(float %g0" + std::string(shape == kRing ? ", i32 %x" : "") + ")\n"
      "  %uv0 = insertelement <2 x float> undef, float %g, i32 0\n"
      "  %uv = call <2 x float> @_Z3madDv2_fS_S_(<2 x float> %uv0, <2 x float> %uv0, <2 x float> %uv0)\n"
      "  %a = load [1 x i32], [1 x i32]* bitcast (%struct.rs_allocation* @gIn to [1 x i32]*), align 4\n"
      "  %s = load [1 x i32], [1 x i32]* bitcast (%struct.rs_sampler* @gSampler to [1 x i32]*), align 4\n"
      "  %t = call <4 x float> @_Z8rsSample13rs_allocation10rs_samplerDv2_f([1 x i32] %a, [1 x i32] %s, <2 x float> %uv)\n"
      "  %r = call float @_Z5rsqrtf(float %g)\n"
      "  %q = call float @_Z4sqrtf(float %r)\n"
      "  %u = call float @_Z4atanf(float %q)\n"
      "  %c = insertelement <4 x float> %t, float %u, i32 0\n"
      "  %px = call <4 x i8> @_Z17rsPackColorTo8888Dv4_f(<4 x float> %c)\n"
      "  store <4 x i8> %px, <4 x i8>* %out\n"
      "  ret void\n}\n\n";
  for (int h = 0; h < helpers; ++h) {
    const std::string name = "@h" + std::to_string(h);
    if (shape == kRing) {
      ir += "define internal float " + name + "(float %a, i32 %n) {\n"
            "entry:\n"
            "  %c = icmp eq i32 %n, 0\n"
            "  br i1 %c, label %done, label %more\n"
            "more:\n"
            "  %a1 = fadd float %a, 1.0\n"
            "  %n1 = sub i32 %n, 1\n"
            "  %r = call float @h" + std::to_string((h + 1) % helpers) +
            "(float %a1, i32 %n1)\n"
            "  ret float %r\n"
            "done:\n"
            "  ret float %a\n}\n";
    } else if (h + 1 < helpers) {
      ir += "define internal float " + name + "(float %a) {\n"
            "  %r = call float @h" + std::to_string(h + 1) + "(float %a)\n"
            "  ret float %r\n}\n";
    } else {
      ir += "define internal float " + name + "(float %a) {\n"
            "  %r = fadd float %a, 1.0\n"
            "  ret float %r\n}\n";
    }
  }
  return ir +
         "declare <2 x float> @_Z3madDv2_fS_S_(<2 x float>, <2 x float>, <2 x float>)\n"
         "declare <4 x float> @_Z8rsSample13rs_allocation10rs_samplerDv2_f([1 x i32], [1 x i32], <2 x float>)\n"
         "declare float @_Z5rsqrtf(float)\n"
         "declare float @_Z4sqrtf(float)\n"
         "declare float @_Z4atanf(float)\n"
         "declare <4 x i8> @_Z17rsPackColorTo8888Dv4_f(<4 x float>)\n"
         "!\\23rs_export_foreach_name = !{!0}\n"
         "!\\23rs_export_foreach = !{!1}\n"
         "!0 = !{!\"root\"}\n"
         "!1 = !{!\"3\"}\n";
}

std::string BitcodePath(Shape shape, int helpers) {
  return g_workDir + "/" + kShapeNames[shape] + std::to_string(helpers) + ".bc";
}

// Runs one program once per benchmark iteration; peak RSS (KiB) as a counter.
void RunProcess(benchmark::State& state, const std::vector<std::string>& args) {
  long peakRss = 0;
  for (auto _ : state) {
    if (!Spawn(args, &peakRss)) {
      state.SkipWithError((args[0] + " failed").c_str());
      return;
    }
  }
  state.counters["peak_rss_kib"] = static_cast<double>(peakRss);
}

// Args: shape (0 ring, 1 chain), helpers.
void BM_Ostrel(benchmark::State& state) {
  const Shape shape = static_cast<Shape>(state.range(0));
  const int helpers = static_cast<int>(state.range(1));
  RunProcess(state, {OSTREL_PATH, BitcodePath(shape, helpers), "-spir64",
                     g_workDir + "/out.spir64", "-O2"});
}

void RunOpt(benchmark::State& state, bool legacyPassManager) {
  const Shape shape = static_cast<Shape>(state.range(0));
  const int helpers = static_cast<int>(state.range(1));
  std::vector<std::string> args = {OPT_PATH, "-O2", BitcodePath(shape, helpers), "-o",
                                   g_workDir + "/opt.bc"};
  if (legacyPassManager) args.push_back("-enable-new-pm=0");
  RunProcess(state, args);
}

void BM_Opt(benchmark::State& state) { RunOpt(state, false); }
void BM_OptLegacyPM(benchmark::State& state) { RunOpt(state, true); }

void Arguments(benchmark::internal::Benchmark* b) {
  b->ArgNames({"shape", "helpers"});
  for (const Script& script : kScripts) b->Args({script.shape, script.helpers});
  // The work happens in child processes: only the wall-clock time means anything. One run
  // each: the largest take minutes.
  b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
}

BENCHMARK(BM_Ostrel)->Apply(Arguments);
BENCHMARK(BM_Opt)->Apply(Arguments);
BENCHMARK(BM_OptLegacyPM)->Apply(Arguments);

std::vector<benchreport::Table> Ratios(const benchreport::Figures& runs) {
  using benchreport::Table;
  Table table("ostrel -O2 -spir64 against opt-14 -O2, new and legacy pass manager (real time and peak RSS per run)",
              {Table::key("shape"), Table::key("helpers"), Table::figure("ostrel s", "%.1f"),
               Table::figure("opt s", "%.1f"), Table::figure("legacy s", "%.1f"), Table::figure("ostrel MiB", "%.0f"),
               Table::figure("opt MiB", "%.0f"), Table::figure("legacy MiB", "%.0f"),
               Table::figure("time / opt", "%.2fx"), Table::figure("RSS / opt", "%.2fx")});
  for (const Script& script : kScripts) {
    const std::string args = "/shape:" + std::to_string(script.shape) + "/helpers:" + std::to_string(script.helpers);
    auto seconds = [&](const char* benchmark) { return runs.seconds(benchmark + args); };
    auto mib = [&](const char* benchmark) { return runs.counter(benchmark + args, "peak_rss_kib") / 1024; };
    // A row compares ostrel with opt: both must have run.
    if (!(seconds("BM_Ostrel") > 0 && seconds("BM_Opt") > 0)) continue;
    const double time = seconds("BM_Ostrel") / seconds("BM_Opt"), rss = mib("BM_Ostrel") / mib("BM_Opt");
    table.row({kShapeNames[script.shape], script.helpers, seconds("BM_Ostrel"), seconds("BM_Opt"),
               seconds("BM_OptLegacyPM"), mib("BM_Ostrel"), mib("BM_Opt"), mib("BM_OptLegacyPM"), time, rss},
              time > 1.5 || rss > 1.5 ? "above the 1.5x target" : "");
  }
  return {table};
}

}  // namespace

int main(int argc, char** argv) {
  if (!benchreport::initialize(&argc, argv)) return 1;
  // LLVM's passes recurse along the chain, deeper than the usual 8 MiB stack allows; ostrel
  // runs them on a stack of its own, opt-14 on its main thread, which gets this limit.
  rlimit stack = {};
  if (getrlimit(RLIMIT_STACK, &stack) == 0) {
    stack.rlim_cur = stack.rlim_max;
    setrlimit(RLIMIT_STACK, &stack);
  }
  char dir[] = "/tmp/ostrel_call_graph_bench.XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  g_workDir = dir;
  int status = 0;
  std::vector<std::string> files = {g_workDir + "/out.spir64", g_workDir + "/opt.bc"};
  for (const Script& script : kScripts) {
    const std::string source =
        g_workDir + "/" + kShapeNames[script.shape] + std::to_string(script.helpers) + ".ll";
    {
      std::ofstream out(source);
      out << CallGraphScript(script.shape, script.helpers);
    }
    const std::string bitcode = BitcodePath(script.shape, script.helpers);
    files.insert(files.end(), {source, bitcode});
    if (!Spawn({LLVM_AS_PATH, source, "-o", bitcode})) {
      std::fprintf(stderr, "cannot assemble the generated script %s\n", source.c_str());
      status = 1;
    }
  }
  if (status == 0) status = benchreport::runBenchmarks(Ratios);
  for (const std::string& file : files) std::remove(file.c_str());
  rmdir(dir);
  return status;
}
