// ostrel benchmark of a script that uses the matrix and YUV built-ins, so that both helper
// modules are linked into every translation.
//
//   - ostrel at -O0 and -O3, for -spir32, -spir64 and both targets (whole process), each
//     run in turn with
//       the peer: llvm-link-14 of the script with the target's two helper modules, then
//       opt-14 at the same level, once per target;
//       the floor: opt-14 -O0 reading and writing the script, once per target;
//   - linking the helpers alone: in-process (parse both modules from memory and link them
//     into the parsed script, as the translator does; fully or lazily loaded), against what
//     llvm-link-14 spends on the same modules (llvm-link of the script with both helpers
//     minus llvm-link of the script alone, the two run in turn).
// Each case is repeated, the first of its runs turning from one repetition to the next, and
// its ratios are taken within each repetition: the tables at the end give their medians
// with the lowest and highest.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/IR/DiagnosticHandler.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Linker/Linker.h>
#include <llvm/Support/Error.h>
#include <llvm/Support/MemoryBuffer.h>

#include "compiler.h"
#include "process_runs.h"
#include "report.h"
#include "turns.h"

namespace {

using benchreport::Entrant;
using benchreport::inTurns;
using benchreport::runInTurn;
using ostrel::bench::Spawn;

std::string g_workDir;

enum Targets { kSpir32 = 1, kSpir64 = 2, kBoth = 3 };
const char* kTargetNames[] = {"", "spir32", "spir64", "both"};
const char* kHelperSuffix[] = {"", "spir", "spir64"};
// The translator's triple and data layout of each target.
ostrel::Target TargetOf(int target) {
  return ostrel::Target(target == kSpir64 ? ostrel::TargetID::kSpir64 : ostrel::TargetID::kSpir32);
}

std::string HelperPath(const char* kind, int target) {
  return std::string(HELPER_DIR) + "/" + kind + "_" + kHelperSuffix[target] + ".bc";
}

// How often each case runs in turn with its floor and peer: enough repetitions for their
// spread to show, few enough for the whole program to take about a minute. The links
// alone are quicker, and their share a difference of two times: they run more often.
constexpr int kRepetitions = 3;
constexpr int kLinkRepetitions = 5;

// Runs `commands` one after another; false when one fails.
Entrant Processes(const char* name, const std::vector<std::vector<std::string>>& commands) {
  return {name, [commands] {
            for (const auto& command : commands)
              if (!Spawn(command)) return false;
            return true;
          }};
}

std::vector<int> TargetsOf(int targets) {
  std::vector<int> list;
  if (targets & kSpir32) list.push_back(kSpir32);
  if (targets & kSpir64) list.push_back(kSpir64);
  return list;
}

const char* Level(int level) { return level == 0 ? "-O0" : "-O3"; }

// Args: targets, level. ostrel in turn with the peer, llvm-link of the script and the
// helpers then opt at the same level, per target ("link_opt"), and with the floor, opt-14
// -O0 reading and writing the script, once per target ("floor").
void BM_Ostrel(benchmark::State& state) {
  const int targets = static_cast<int>(state.range(0));
  const int level = static_cast<int>(state.range(1));
  std::vector<std::string> ostrel = {OSTREL_PATH, SCRIPT};
  if (targets & kSpir32) ostrel.insert(ostrel.end(), {"-spir32", g_workDir + "/out.spir32"});
  if (targets & kSpir64) ostrel.insert(ostrel.end(), {"-spir64", g_workDir + "/out.spir64"});
  ostrel.push_back(Level(level));
  std::vector<std::vector<std::string>> peer, floor;
  for (int target : TargetsOf(targets)) {
    const std::string linked = g_workDir + "/linked_" + kHelperSuffix[target] + ".bc";
    peer.push_back({LLVM_LINK_PATH, SCRIPT, HelperPath("matrix", target), HelperPath("yuv", target), "-o", linked});
    peer.push_back({OPT_PATH, Level(level), linked, "-o", g_workDir + "/opt.bc"});
    floor.push_back({OPT_PATH, "-O0", SCRIPT, "-o", g_workDir + "/floor.bc"});
  }
  runInTurn(state, {Processes("ostrel", {ostrel}), Processes("link_opt", peer), Processes("floor", floor)});
}

// Arg: target. llvm-link-14 of the script with the target's helpers in turn with
// llvm-link-14 of the script alone ("alone"); the helpers' share is the difference,
// the counter "share_ms".
void BM_LlvmLinkProcess(benchmark::State& state) {
  const int target = static_cast<int>(state.range(0));
  const std::string out = g_workDir + "/linked.bc";
  const std::vector<double> seconds =
      runInTurn(state, {Processes("helpers", {{LLVM_LINK_PATH, SCRIPT, HelperPath("matrix", target),
                                               HelperPath("yuv", target), "-o", out}}),
                        Processes("alone", {{LLVM_LINK_PATH, SCRIPT, "-o", out}})});
  if (!seconds.empty()) state.counters["share_ms"] = 1e3 * (seconds[0] - seconds[1]);
}

std::unique_ptr<llvm::MemoryBuffer> ReadFile(const std::string& path) {
  auto buffer = llvm::MemoryBuffer::getFile(path);
  if (!buffer) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::exit(1);
  }
  return std::move(*buffer);
}

// Args: target, lazy (0 or 1): the helpers parsed from memory and linked into the script,
// in process; the script's parse is not timed.
void BM_LinkInProcess(benchmark::State& state) {
  const int target = static_cast<int>(state.range(0));
  const bool lazy = state.range(1) != 0;
  const std::unique_ptr<llvm::MemoryBuffer> script = ReadFile(SCRIPT);
  const std::unique_ptr<llvm::MemoryBuffer> helpers[] = {ReadFile(HelperPath("matrix", target)),
                                                         ReadFile(HelperPath("yuv", target))};
  for (auto _ : state) {
    state.PauseTiming();
    auto context = std::make_unique<llvm::LLVMContext>();
    context->setDiagnosticHandler(std::make_unique<llvm::DiagnosticHandler>());
    auto module = llvm::parseBitcodeFile(script->getMemBufferRef(), *context);
    if (!module) {
      llvm::consumeError(module.takeError());
      state.SkipWithError("script does not parse");
      return;
    }
    // The translated module has the helpers' triple and data layout by then.
    (*module)->setTargetTriple(TargetOf(target).triple);
    (*module)->setDataLayout(TargetOf(target).dataLayout);
    state.ResumeTiming();
    for (const auto& helper : helpers) {
      llvm::Expected<std::unique_ptr<llvm::Module>> parsed =
          lazy ? llvm::getLazyBitcodeModule(helper->getMemBufferRef(), *context)
               : llvm::parseBitcodeFile(helper->getMemBufferRef(), *context);
      if (!parsed || llvm::Linker::linkModules(**module, std::move(*parsed))) {
        if (!parsed) llvm::consumeError(parsed.takeError());
        state.SkipWithError("helper does not link");
        return;
      }
    }
    state.PauseTiming();
    module->reset();
    context.reset();
    state.ResumeTiming();
  }
}

void WholeProcessArguments(benchmark::internal::Benchmark* b) {
  b->ArgNames({"targets", "O"});
  for (int targets : {kSpir32, kSpir64, kBoth})
    for (int level : {0, 3}) b->Args({targets, level});
  b->Unit(benchmark::kMillisecond);
  inTurns(b, kRepetitions);
}

BENCHMARK(BM_Ostrel)->Apply(WholeProcessArguments);
BENCHMARK(BM_LlvmLinkProcess)->ArgNames({"target"})->Arg(kSpir32)->Arg(kSpir64)->Unit(benchmark::kMillisecond)->Apply(
    [](benchmark::internal::Benchmark* b) { inTurns(b, kLinkRepetitions); });
BENCHMARK(BM_LinkInProcess)->Apply([](benchmark::internal::Benchmark* b) {
  b->ArgNames({"target", "lazy"});
  for (int target : {kSpir32, kSpir64})
    for (int lazy : {0, 1}) b->Args({target, lazy});
  b->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(kLinkRepetitions)->DisplayAggregatesOnly(true);
  benchreport::showRange(b);
});

std::vector<benchreport::Table> Ratios(const benchreport::Figures& runs) {
  using benchreport::Table;
  Table whole("Whole process, each run in turn with the others (ms per run, medians; the ratio's range)",
              benchreport::ratioColumns({Table::key("targets"), Table::key("O"), Table::key("against"),
                                         Table::figure("ostrel", "%.1f"), Table::figure("other", "%.1f")},
                                        "ostrel / other"));
  for (int targets : {kSpir32, kSpir64, kBoth}) {
    for (int level : {0, 3}) {
      const std::string run = "BM_Ostrel/targets:" + std::to_string(targets) + "/O:" + std::to_string(level);
      const std::pair<const char*, const char*> against[] = {{"link_opt", "llvm-link + opt"}, {"floor", "floor"}};
      for (const auto& [other, title] : against) {
        whole.row(benchreport::ratioCells({kTargetNames[targets], level, title, 1e3 * runs.seconds(run),
                                           runs.counter(run, std::string(other) + "_ms")},
                                          runs, run, std::string("x_") + other));
      }
    }
  }
  Table link("Linking both helper modules (ms, medians)",
             {Table::key("target"), Table::figure("in process", "%.2f"), Table::figure("lazily", "%.2f"),
              Table::figure("llvm-link-14 share", "%.2f"), Table::figure("in process / share", "%.2fx")});
  for (int target : {kSpir32, kSpir64}) {
    const std::string t = "/target:" + std::to_string(target);
    const double full = 1e3 * runs.seconds("BM_LinkInProcess" + t + "/lazy:0");
    const double lazy = 1e3 * runs.seconds("BM_LinkInProcess" + t + "/lazy:1");
    const double share = runs.counter("BM_LlvmLinkProcess" + t, "share_ms");
    // A share at or below zero is noise: no ratio then.
    const double ratio = share > 0 ? full / share : benchreport::kNotMeasured;
    link.row({kTargetNames[target], full, lazy, share, ratio}, ratio > 1 ? "above llvm-link-14" : "");
  }
  return {whole, link};
}

}  // namespace

int main(int argc, char** argv) {
  // The in-process links run for 0.1 s of measured time in each repetition, unless
  // --benchmark_min_time says otherwise.
  if (!benchreport::initialize(&argc, argv, {"--benchmark_min_time=0.1"})) return 1;
  char dir[] = "/tmp/ostrel_helper_bench.XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  g_workDir = dir;
  const int status = benchreport::runBenchmarks(Ratios);
  for (const char* name : {"out.spir32", "out.spir64", "linked_spir.bc", "linked_spir64.bc",
                           "opt.bc", "floor.bc", "linked.bc"})
    std::remove((g_workDir + "/" + name).c_str());
  rmdir(dir);
  return status;
}
