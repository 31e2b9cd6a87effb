// ostrel benchmark of scripts whose helpers form one long call graph, against opt-14 at the
// same level on the same input (whole processes):
//   - a ring of N internal helpers that call each other in turn (r0 -> r1 -> ... ->
//     r(N-1) -> r0, each call under a counter), at N = 50, 100, 200, at -O2: the time grows
//     faster than the ring (a ring of 2,000 takes minutes);
//   - a chain of 5,000 helpers, each passing its value on to the next, at -O2 (the time
//     grows faster than the chain too: 100,000 take minutes).
// Peers: opt-14 -O2 with its default (new) pass manager, and with the legacy pass manager,
// whose standard pipeline ostrel runs; each script's three runs in turn, a few times, the
// first of them turning from one repetition to the next. At the end the time and
// peak-memory ratios of the runs measured are printed, the time ratio with its range; the
// target is ostrel within 1.5 times opt-14 -O2.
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
#include "turns.h"

namespace {

using ostrel::bench::Spawn;

std::string g_workDir;

enum Shape { kRing = 0, kChain = 1 };
const char* kShapeNames[] = {"ring", "chain"};
struct Script {
  Shape shape;
  int helpers;
};
constexpr Script kScripts[] = {{kRing, 50}, {kRing, 100}, {kRing, 200}, {kChain, 5000}};
// How often each script runs in turn with its peers: enough repetitions for their spread
// to show.
constexpr int kRepetitions = 3;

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

// Args: shape (0 ring, 1 chain), helpers. ostrel in turn with opt-14 -O2 ("opt") and
// opt-14 -O2 with the legacy pass manager ("legacy_opt"); the peak RSS (KiB) of each as
// the counters "peak_rss_kib", "opt_peak_rss_kib" and "legacy_opt_peak_rss_kib".
void BM_Ostrel(benchmark::State& state) {
  const std::string input =
      BitcodePath(static_cast<Shape>(state.range(0)), static_cast<int>(state.range(1)));
  const std::vector<std::string> ostrel = {OSTREL_PATH, input, "-spir64", g_workDir + "/out.spir64", "-O2"};
  const std::vector<std::string> opt = {OPT_PATH, "-O2", input, "-o", g_workDir + "/opt.bc"};
  std::vector<std::string> legacy = opt;
  legacy.push_back("-enable-new-pm=0");
  long rss[3] = {0, 0, 0};
  if (benchreport::runInTurn(state, {{"ostrel", [&] { return Spawn(ostrel, &rss[0]); }},
                                     {"opt", [&] { return Spawn(opt, &rss[1]); }},
                                     {"legacy_opt", [&] { return Spawn(legacy, &rss[2]); }}})
          .empty())
    return;
  state.counters["peak_rss_kib"] = static_cast<double>(rss[0]);
  state.counters["opt_peak_rss_kib"] = static_cast<double>(rss[1]);
  state.counters["legacy_opt_peak_rss_kib"] = static_cast<double>(rss[2]);
}

BENCHMARK(BM_Ostrel)->Apply([](benchmark::internal::Benchmark* b) {
  b->ArgNames({"shape", "helpers"});
  for (const Script& script : kScripts) b->Args({script.shape, script.helpers});
  b->Unit(benchmark::kMillisecond);
  benchreport::inTurns(b, kRepetitions);
});

std::vector<benchreport::Table> Ratios(const benchreport::Figures& runs) {
  using benchreport::Table;
  const std::vector<Table::Column> columns = benchreport::ratioColumns(
      {Table::key("shape"), Table::key("helpers"), Table::figure("ostrel s", "%.2f"), Table::figure("opt s", "%.2f"),
       Table::figure("legacy s", "%.2f"), Table::figure("ostrel MiB", "%.0f"), Table::figure("opt MiB", "%.0f"),
       Table::figure("legacy MiB", "%.0f"), Table::figure("RSS / opt", "%.2fx")},
      "time / opt");
  Table table("ostrel -O2 -spir64 in turn with opt-14 -O2, new and legacy pass manager (real time and peak RSS per "
              "run, medians; the time ratio's range)",
              columns);
  for (const Script& script : kScripts) {
    const std::string run =
        "BM_Ostrel/shape:" + std::to_string(script.shape) + "/helpers:" + std::to_string(script.helpers);
    auto mib = [&](const char* counter) { return runs.counter(run, counter) / 1024; };
    const double time = runs.counter(run, "x_opt");
    const double rss = mib("peak_rss_kib") / mib("opt_peak_rss_kib");
    const std::vector<Table::Cell> cells = benchreport::ratioCells(
        {kShapeNames[script.shape], script.helpers, runs.seconds(run), runs.counter(run, "opt_ms") / 1e3,
         runs.counter(run, "legacy_opt_ms") / 1e3, mib("peak_rss_kib"), mib("opt_peak_rss_kib"),
         mib("legacy_opt_peak_rss_kib"), rss},
        runs, run, "x_opt");
    table.row(cells, time > 1.5 || rss > 1.5 ? "above the 1.5x target" : "");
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
