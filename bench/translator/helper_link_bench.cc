// ostrel benchmark of a script that uses the matrix and YUV built-ins, so that both helper
// modules are linked into every translation.
//
//   - ostrel at -O0 and -O3, for -spir32, -spir64 and both targets (whole process);
//   - the peer: llvm-link-14 of the script with the target's two helper modules, then
//     opt-14 at the same level, once per target;
//   - the floor: opt-14 -O0 reading and writing the script, once per target;
//   - linking the helpers alone: in-process (parse both modules from memory and link them
//     into the parsed script, as the translator does; fully or lazily loaded), against what
//     llvm-link-14 spends on the same modules (llvm-link of the script with both helpers
//     minus llvm-link of the script alone).
// At the end the ratios of the runs measured are printed.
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

namespace {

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

void RunAll(benchmark::State& state, const std::vector<std::vector<std::string>>& commands) {
  for (auto _ : state) {
    for (const auto& command : commands) {
      if (!Spawn(command)) {
        state.SkipWithError(("failed: " + command.front()).c_str());
        return;
      }
    }
  }
}

std::vector<int> TargetsOf(int targets) {
  std::vector<int> list;
  if (targets & kSpir32) list.push_back(kSpir32);
  if (targets & kSpir64) list.push_back(kSpir64);
  return list;
}

const char* Level(int level) { return level == 0 ? "-O0" : "-O3"; }

// Args: targets, level.
void BM_Ostrel(benchmark::State& state) {
  const int targets = static_cast<int>(state.range(0));
  std::vector<std::string> args = {OSTREL_PATH, SCRIPT};
  if (targets & kSpir32) args.insert(args.end(), {"-spir32", g_workDir + "/out.spir32"});
  if (targets & kSpir64) args.insert(args.end(), {"-spir64", g_workDir + "/out.spir64"});
  args.push_back(Level(static_cast<int>(state.range(1))));
  RunAll(state, {args});
}

// Args: targets, level: llvm-link of the script and the helpers, then opt, per target.
void BM_LlvmLinkThenOpt(benchmark::State& state) {
  std::vector<std::vector<std::string>> commands;
  for (int target : TargetsOf(static_cast<int>(state.range(0)))) {
    const std::string linked = g_workDir + "/linked_" + kHelperSuffix[target] + ".bc";
    commands.push_back({LLVM_LINK_PATH, SCRIPT, HelperPath("matrix", target),
                        HelperPath("yuv", target), "-o", linked});
    commands.push_back({OPT_PATH, Level(static_cast<int>(state.range(1))), linked, "-o",
                        g_workDir + "/opt.bc"});
  }
  RunAll(state, commands);
}

// Args: targets, level (unused: the floor does no work on the code).
void BM_Floor(benchmark::State& state) {
  std::vector<std::vector<std::string>> commands;
  for (size_t i = 0; i < TargetsOf(static_cast<int>(state.range(0))).size(); ++i)
    commands.push_back({OPT_PATH, "-O0", SCRIPT, "-o", g_workDir + "/floor.bc"});
  RunAll(state, commands);
}

// Args: target, helpers (0 none, 1 both): llvm-link-14 of the script with the target's
// helpers or alone.
void BM_LlvmLinkProcess(benchmark::State& state) {
  const int target = static_cast<int>(state.range(0));
  std::vector<std::string> args = {LLVM_LINK_PATH, SCRIPT};
  if (state.range(1) != 0)
    args.insert(args.end(), {HelperPath("matrix", target), HelperPath("yuv", target)});
  args.insert(args.end(), {"-o", g_workDir + "/linked.bc"});
  RunAll(state, {args});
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
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void LinkArguments(benchmark::internal::Benchmark* b, const char* second) {
  b->ArgNames({"target", second});
  for (int target : {kSpir32, kSpir64})
    for (int flag : {0, 1}) b->Args({target, flag});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_Ostrel)->Apply(WholeProcessArguments);
BENCHMARK(BM_LlvmLinkThenOpt)->Apply(WholeProcessArguments);
BENCHMARK(BM_Floor)->Apply(WholeProcessArguments);
BENCHMARK(BM_LlvmLinkProcess)->Apply([](benchmark::internal::Benchmark* b) {
  LinkArguments(b, "helpers");
});
BENCHMARK(BM_LinkInProcess)->Apply([](benchmark::internal::Benchmark* b) {
  LinkArguments(b, "lazy");
});

std::vector<benchreport::Table> Ratios(const benchreport::Figures& runs) {
  using benchreport::Table;
  Table whole("Whole process (real time per run)",
              {Table::key("targets"), Table::key("O"), Table::figure("ostrel / llvm-link + opt", "%.2fx"),
               Table::figure("ostrel / floor", "%.2fx")});
  for (int targets : {kSpir32, kSpir64, kBoth}) {
    for (int level : {0, 3}) {
      const std::string args = "/targets:" + std::to_string(targets) + "/O:" + std::to_string(level);
      const double ours = runs.seconds("BM_Ostrel" + args);
      whole.row({kTargetNames[targets], level, ours / runs.seconds("BM_LlvmLinkThenOpt" + args),
                 ours / runs.seconds("BM_Floor" + args)});
    }
  }
  Table link("Linking both helper modules (ms)",
             {Table::key("target"), Table::figure("in process", "%.2f"), Table::figure("lazily", "%.2f"),
              Table::figure("llvm-link-14 share", "%.2f"), Table::figure("in process / share", "%.2fx")});
  for (int target : {kSpir32, kSpir64}) {
    const std::string t = "/target:" + std::to_string(target);
    const double full = 1e3 * runs.seconds("BM_LinkInProcess" + t + "/lazy:0");
    const double lazy = 1e3 * runs.seconds("BM_LinkInProcess" + t + "/lazy:1");
    const double share = 1e3 * (runs.seconds("BM_LlvmLinkProcess" + t + "/helpers:1") -
                                runs.seconds("BM_LlvmLinkProcess" + t + "/helpers:0"));
    // A share at or below zero is noise: no ratio then.
    const double ratio = share > 0 ? full / share : benchreport::kNotMeasured;
    link.row({kTargetNames[target], full, lazy, share, ratio}, ratio > 1 ? "above llvm-link-14" : "");
  }
  return {whole, link};
}

}  // namespace

int main(int argc, char** argv) {
  if (!benchreport::initialize(&argc, argv)) return 1;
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
