#include "compiler.h"

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <llvm/Bitcode/LLVMBitCodes.h>
#include <llvm/Bitstream/BitstreamWriter.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/MemoryBuffer.h>

#include "kit/ir_test_kit.h"
#include "translation_error.h"

namespace ostrel {
namespace {

constexpr const char* kScript = R"(
%struct.rs_allocation = type { i32* }
%struct.rs_sampler = type { i32* }
@gIn = common global %struct.rs_allocation zeroinitializer, align 4
@gSampler = common global %struct.rs_sampler zeroinitializer, align 4
@gGain = internal global float 2.0, align 4

define void @root(<4 x i8>* %in, <4 x i8>* %out, i32 %x) {
entry:
  %g = load float, float* @gGain, align 4
  %uv0 = insertelement <2 x float> undef, float %g, i32 0
  %uv = call <2 x float> @_Z3madDv2_fS_S_(<2 x float> %uv0, <2 x float> %uv0, <2 x float> %uv0)
  %a = load [1 x i32], [1 x i32]* bitcast (%struct.rs_allocation* @gIn to [1 x i32]*), align 4
  %b = load [1 x i32], [1 x i32]* bitcast (%struct.rs_sampler* @gSampler to [1 x i32]*), align 4
  %t = call <4 x float> @_Z8rsSample13rs_allocation10rs_samplerDv2_f([1 x i32] %a, [1 x i32] %b, <2 x float> %uv)
  %r = call float @_Z5rsqrtf(float %g)
  %s = call float @_Z4sqrtf(float %r)
  %u = call float @_Z4atanf(float %s)
  %c = insertelement <4 x float> %t, float %u, i32 0
  %px = call <4 x i8> @_Z17rsPackColorTo8888Dv4_f(<4 x float> %c)
  store <4 x i8> %px, <4 x i8>* %out
  ret void
}

!\23rs_export_foreach_name = !{!0}
!\23rs_export_foreach = !{!1}
!0 = !{!"root"}
!1 = !{!"3"}
)";

std::string ScriptBitcode() {
  llvm::LLVMContext context;
  std::unique_ptr<llvm::Module> module =
      testing::ParseIR(context, std::string(kScript) + testing::kGateDeclarations);
  return module ? testing::WriteBitcode(*module) : std::string();
}

TEST(CompilerTest, Targets) {
  const Target spir32(TargetID::kSpir32);
  const Target spir64(TargetID::kSpir64);
  EXPECT_STREQ(spir32.triple, "spir-unknown-unknown");
  EXPECT_STREQ(spir64.triple, "spir64-unknown-unknown");
  EXPECT_EQ(llvm::StringRef(spir32.dataLayout).take_front(13), "e-p:32:32:32-");
  EXPECT_EQ(llvm::StringRef(spir64.dataLayout).take_front(13), "e-p:64:64:64-");
  EXPECT_EQ(llvm::StringRef(spir32.dataLayout).drop_front(13),
            llvm::StringRef(spir64.dataLayout).drop_front(13));
  EXPECT_TRUE(llvm::StringRef(spir64.dataLayout).endswith("-v1024:1024:1024"));
}

TEST(CompilerTest, CompilesEachTargetInItsOwnContext) {
  const std::string bitcode = ScriptBitcode();
  ASSERT_FALSE(bitcode.empty());
  std::unique_ptr<llvm::MemoryBuffer> input = testing::Buffer(bitcode);
  for (TargetID id : {TargetID::kSpir32, TargetID::kSpir64}) {
    Compiler compiler(id, false, "");
    ASSERT_FALSE(compiler.Compile(*input, OptLevel::O0));
    ASSERT_NE(compiler.module(), nullptr);
    EXPECT_NE(compiler.module()->getFunction("root"), nullptr);
    EXPECT_EQ(compiler.module()->getTargetTriple(), compiler.target().triple);
    EXPECT_EQ(compiler.target().id, id);
  }
}

// The module read owes nothing to the input's bytes, which ostrel frees before the stages
// run: bytes overwritten and freed after the read give the same translation.
TEST(CompilerTest, StagesNeedNoInputBytesAfterTheRead) {
  const std::string bitcode = ScriptBitcode();
  ASSERT_FALSE(bitcode.empty());
  for (TargetID id : {TargetID::kSpir32, TargetID::kSpir64}) {
    Compiler intact(id, false, "");
    ASSERT_FALSE(intact.Compile(*testing::Buffer(bitcode), OptLevel::O0));
    std::unique_ptr<llvm::WritableMemoryBuffer> input =
        llvm::WritableMemoryBuffer::getNewUninitMemBuffer(bitcode.size(), "input");
    std::memcpy(input->getBufferStart(), bitcode.data(), bitcode.size());
    Compiler compiler(id, false, "");
    ASSERT_FALSE(compiler.ReadBitcode(*input));
    std::memset(input->getBufferStart(), 0xA5, input->getBufferSize());
    input.reset();
    ASSERT_FALSE(compiler.Compile(OptLevel::O0));
    EXPECT_EQ(testing::WriteBitcode(*compiler.module()), testing::WriteBitcode(*intact.module()));
  }
}

TEST(CompilerTest, BrokenModuleIsRefusedWithTheVerifierReport) {
  llvm::LLVMContext context;
  std::unique_ptr<llvm::Module> module = testing::ParseIR(context, R"(
define void @root(i32 %v) {
  %a = add i32 %b, 1
  %b = add i32 %a, %v
  ret void
}
)");
  ASSERT_TRUE(module);
  std::unique_ptr<llvm::MemoryBuffer> input = testing::Buffer(testing::WriteBitcode(*module));
  Compiler compiler(TargetID::kSpir32, false, "");
  ::testing::internal::CaptureStderr();
  const std::error_code ec = compiler.ReadBitcode(*input);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "FATAL ERROR: Instruction does not dominate all uses!\n"
            "  %b = add i32 %a, %v\n"
            "  %a = add i32 %b, 1\n");
  EXPECT_EQ(ec, std::error_code(TranslationError::kUnsupportedRenderScriptBitcode));
}

// Damaged bitcode never crashes the translator: prefixes and single-byte changes of a valid
// script are either refused or read as a module that verifies. LLVM's reader itself crashes
// or ends the process on many of them; the translator then refuses the input.
TEST(CompilerTest, DamagedBitcodeIsRefusedWithoutCrashing) {
  const std::string bitcode = ScriptBitcode();
  ASSERT_FALSE(bitcode.empty());
  int refusedAfterReaderCrash = 0;
  auto read = [&](const std::string& bytes) {
    std::unique_ptr<llvm::MemoryBuffer> input = testing::Buffer(bytes);
    Compiler compiler(TargetID::kSpir64, false, "");
    const std::error_code ec = compiler.ReadBitcode(*input);
    // A module that fails verification is refused with the same code, but it was read.
    if (ec == std::error_code(TranslationError::kUnsupportedRenderScriptBitcode) &&
        compiler.module() == nullptr)
      ++refusedAfterReaderCrash;
    if (!ec) {
      EXPECT_NE(compiler.module(), nullptr);
    }
  };
  ::testing::internal::CaptureStderr();
  // Every read forks once, so the damage is sampled rather than exhaustive.
  for (size_t size = 0; size < bitcode.size(); size += 61) read(bitcode.substr(0, size));
  for (size_t at = 0; at < bitcode.size(); at += 11) {
    std::string damaged = bitcode;
    damaged[at] = static_cast<char>(damaged[at] ^ 0xFF);
    read(damaged);
  }
  ::testing::internal::GetCapturedStderr();
  EXPECT_GT(refusedAfterReaderCrash, 0);
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Bitcode of a module whose type table claims `count` entries and ends there. LLVM's reader
// reserves room for every claimed entry at once: eight bytes each, zeroed.
std::string BitcodeClaimingTypes(uint64_t count) {
  llvm::SmallVector<char, 0> bytes;
  llvm::BitstreamWriter writer(bytes);
  for (unsigned nibble : {'B', 'C'}) writer.Emit(nibble, 8);
  for (unsigned nibble : {0x0, 0xC, 0xE, 0xD}) writer.Emit(nibble, 4);
  writer.EnterSubblock(llvm::bitc::MODULE_BLOCK_ID, 3);
  writer.EmitRecord(llvm::bitc::MODULE_CODE_VERSION, llvm::ArrayRef<uint64_t>{2});
  writer.EnterSubblock(llvm::bitc::TYPE_BLOCK_ID_NEW, 4);
  writer.EmitRecord(llvm::bitc::TYPE_CODE_NUMENTRY, llvm::ArrayRef<uint64_t>{count});
  writer.ExitBlock();
  writer.ExitBlock();
  return std::string(bytes.data(), bytes.size());
}

// Bitcode of `length` internal functions, each passing its `params` parameters on to the
// next: a call chain whose interprocedural depth is length * (1 + params).
std::string CallChainBitcode(unsigned length, unsigned params = 1) {
  llvm::LLVMContext context;
  llvm::Module module("chain", context);
  llvm::Type* f32 = llvm::Type::getFloatTy(context);
  llvm::FunctionType* type =
      llvm::FunctionType::get(f32, std::vector<llvm::Type*>(params, f32), false);
  std::vector<llvm::Function*> chain;
  for (unsigned i = 0; i < length; ++i)
    chain.push_back(llvm::Function::Create(type, llvm::GlobalValue::InternalLinkage,
                                           "f" + std::to_string(i), module));
  llvm::IRBuilder<> builder(context);
  for (unsigned i = 0; i < length; ++i) {
    builder.SetInsertPoint(llvm::BasicBlock::Create(context, "", chain[i]));
    std::vector<llvm::Value*> args;
    for (llvm::Argument& arg : chain[i]->args()) args.push_back(&arg);
    builder.CreateRet(i + 1 < length ? builder.CreateCall(chain[i + 1], args) : args[0]);
  }
  return testing::WriteBitcode(module);
}

// A valid module that takes hundreds of milliseconds to parse, made once.
const std::string& SlowToParseBitcode() {
  static const std::string bitcode = CallChainBitcode(20000);
  return bitcode;
}

// What a parse that asks for more memory than its limit allows fails with. The sanitizers'
// allocator ends a process whose allocation fails, where the C++ library's throws: there
// the child dies before it can say so, and the input is refused.
std::error_code PastTheMemoryLimit(uint64_t limit) {
#if defined(__SANITIZE_ADDRESS__)
  (void)limit;
  return TranslationError::kUnsupportedRenderScriptBitcode;
#else
  return ParseMemoryLimitError(limit);
#endif
}

// The bitcode reader asks for what the input claims. The parsing child runs under limits
// of memory and time; a child that a limit ends fails the read with that limit's error.
TEST(ParseChildTest, InputAskingForTooMuchIsStoppedByALimit) {
  const struct {
    const char* what;
    std::string bitcode;
    std::optional<ParseLimits> limits;
    std::error_code error;
  } cases[] = {
      // 2.7 billion entries, 21 GB: far above the default limits (1 GiB for a small input).
      {"default limits", BitcodeClaimingTypes(2700000000u), std::nullopt, PastTheMemoryLimit(1u << 30)},
      // 64 million entries, 512 MiB: above a limit set lower. Without limits the reader
      // gets that memory and then reports the missing rest of the input.
      {"memory limit", BitcodeClaimingTypes(64u << 20), ParseLimits{128u << 20, seconds(60)},
       PastTheMemoryLimit(128u << 20)},
      {"time limit", SlowToParseBitcode(), ParseLimits{1u << 30, milliseconds(20)}, ParseTimeLimitError(milliseconds(20))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<llvm::MemoryBuffer> input = testing::Buffer(c.bitcode);
    Compiler compiler(TargetID::kSpir32, false, "");
    if (c.limits) compiler.SetParseLimits(*c.limits);
    EXPECT_EQ(compiler.ReadBitcode(*input), c.error);
    EXPECT_EQ(compiler.module(), nullptr);
  }
  EXPECT_EQ(ParseMemoryLimitError(128u << 20).message(), "the memory limit of the input's parse (128 MiB)");
}

TEST(ParseChildTest, LimitsGrowWithTheInput) {
  const ParseLimits small = ParseLimits::ForInput(3140);
  EXPECT_EQ(small.memoryBytes, uint64_t{1} << 30);
  EXPECT_EQ(small.time, seconds(60));
  const ParseLimits large = ParseLimits::ForInput(uint64_t{1} << 30);
  EXPECT_EQ(large.memoryBytes, uint64_t{64} << 30);
  EXPECT_EQ(large.time, seconds(60 + 4096));
  EXPECT_EQ(ParseLimits::ForInput(~uint64_t{0}).memoryBytes, ~uint64_t{0});
}

// The children of process `parent`, from /proc.
std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return children;
  while (const dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // pid (name) state ppid ...: the name may hold anything but ends at the last ')'.
    const size_t end = line.rfind(')');
    if (end == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + end + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
      children.push_back(pid);
  }
  closedir(proc);
  return children;
}

// The state of process `pid` ('R', 'S', 'T' for stopped, ...); 0 when it is gone.
char StateOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t end = line.rfind(')');
  char state = 0;
  return end != std::string::npos && std::sscanf(line.c_str() + end + 1, " %c", &state) == 1 ? state : 0;
}

// The processor time a parsing child of `input` uses (forked, limited and parsing), read
// from the children this process has waited for: the most of three parses.
milliseconds ChildProcessorTimeOfAParse(const llvm::MemoryBuffer& input) {
  const auto reaped = [] {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return milliseconds(static_cast<int64_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
                        (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000);
  };
  milliseconds most{0};
  for (int i = 0; i < 3; ++i) {
    Compiler compiler(TargetID::kSpir32, false, "");
    compiler.SetParseLimits({1u << 30, seconds(60)});
    const milliseconds before = reaped();
    EXPECT_EQ(compiler.ReadBitcode(input), std::error_code());
    most = std::max(most, reaped() - before);
  }
  return most;
}

// The parsing child's time limit counts the processor time it uses, not the time it waits:
// a child stopped (a paused build, a frozen cgroup, a debugger) for longer than its limit
// still parses a valid script. A child that uses its time up is ended, and the error names
// that limit, not the input.
TEST(ParseChildTest, TheTimeLimitCountsProcessorTime) {
  const ParseLimits limits{1u << 30, milliseconds(100)};
  std::unique_ptr<llvm::MemoryBuffer> input = testing::Buffer(CallChainBitcode(10));
  {
    SCOPED_TRACE("stopped for longer than the limit");
    // The limit leaves a wide margin over what a parsing child of this build costs here
    // (a sanitizer build's fork and parse take far more than a plain one's), so that only
    // the time spent stopped can take the child past it.
    const milliseconds parse = ChildProcessorTimeOfAParse(*input);
    const ParseLimits stopLimits{limits.memoryBytes, std::max(limits.time, 10 * parse)};
    Compiler compiler(TargetID::kSpir32, false, "");
    compiler.SetParseLimits(stopLimits);
    compiler.SetParseChildHook([] { raise(SIGSTOP); });
    std::error_code result = TranslationError::kUnspecified;
    std::thread reader([&] { result = compiler.ReadBitcode(*input); });
    pid_t child = 0;
    const auto deadline = std::chrono::steady_clock::now() + seconds(60);  // a hang guard
    while (std::chrono::steady_clock::now() < deadline) {
      const std::vector<pid_t> children = ChildrenOf(getpid());
      if (children.size() == 1 && StateOf(children[0]) == 'T') {
        child = children[0];
        break;
      }
      std::this_thread::sleep_for(milliseconds(1));
    }
    if (child != 0) {
      // Stopped for twice its limit, on the wall clock.
      const auto stopped = std::chrono::steady_clock::now();
      while (std::chrono::steady_clock::now() - stopped < 2 * stopLimits.time)
        std::this_thread::sleep_for(milliseconds(10));
      kill(child, SIGCONT);
    }
    reader.join();
    ASSERT_NE(child, 0) << "the parsing child was not seen stopped";
    EXPECT_EQ(result, std::error_code());
    EXPECT_NE(compiler.module(), nullptr);
  }
  {
    SCOPED_TRACE("busy past the limit");
    Compiler compiler(TargetID::kSpir32, false, "");
    compiler.SetParseLimits(limits);
    compiler.SetParseChildHook([] {
      for (volatile unsigned long spins = 0;; spins = spins + 1) {
      }
    });
    const std::error_code result = compiler.ReadBitcode(*input);
    EXPECT_EQ(result.message(), "the time limit of the input's parse (0.1 s of processor time)");
    EXPECT_EQ(compiler.module(), nullptr);
  }
}

// A translator killed while its input is being parsed leaves nothing running: the parsing
// child dies with it.
TEST(ParseChildTest, TheChildDiesWithTheTranslator) {
  // Orphans come to this process, which can then see how they ended.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const pid_t translator = fork();
  ASSERT_GE(translator, 0);
  if (translator == 0) {
    std::unique_ptr<llvm::MemoryBuffer> input = testing::Buffer(SlowToParseBitcode());
    Compiler compiler(TargetID::kSpir32, false, "");
    (void)compiler.ReadBitcode(*input);
    _exit(0);
  }
  std::vector<pid_t> children;
  const auto deadline = std::chrono::steady_clock::now() + seconds(30);
  while ((children = ChildrenOf(translator)).empty() &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(1));
  // Stopped, the child cannot finish its parse before its parent dies. It is killed with
  // its parent, or, when stopped before it could ask for that, it finds itself orphaned
  // as soon as it runs again and ends with status 1.
  for (pid_t child : children) kill(child, SIGSTOP);
  kill(translator, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(translator, &status, 0), translator);
  ASSERT_EQ(children.size(), 1u) << "the parsing child was not seen";
  kill(children[0], SIGCONT);
  pid_t ended = 0;
  for (int i = 0; i < 10000 && ended == 0; ++i) {
    ended = waitpid(children[0], &status, WNOHANG);
    if (ended == 0) std::this_thread::sleep_for(milliseconds(1));
  }
  if (ended == 0) {
    kill(children[0], SIGKILL);
    waitpid(children[0], &status, 0);
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  EXPECT_EQ(ended, children[0]) << "the parsing child outlived the translator";
  EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ||
              (WIFEXITED(status) && WEXITSTATUS(status) == 1))
      << status;
}

// LLVM's interprocedural passes recurse along call chains, once per function, parameter and
// return value. A module deeper than the translation's stack allows is refused when it
// would be optimised; at O0 it goes on (here to the script checks, which find no kernel
// metadata). The 128 values of a function of 127 parameters keep the modules small.
TEST(CompilerTest, CallChainsDeeperThanTheStackAllowsAreNotOptimised) {
  const unsigned deepest = kMaxOptimizedCallChain / 128;
  const struct {
    unsigned length;
    OptLevel level;
    TranslationError code;
  } cases[] = {
      {deepest, OptLevel::O2, TranslationError::kMissingExportForeachNameMetadata},
      {deepest + 1, OptLevel::O0, TranslationError::kMissingExportForeachNameMetadata},
      {deepest + 1, OptLevel::O1, TranslationError::kUnsupportedRenderScriptBitcode},
      {deepest + 1, OptLevel::O3, TranslationError::kUnsupportedRenderScriptBitcode},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " at level " +
                 std::to_string(static_cast<int>(c.level)));
    std::unique_ptr<llvm::MemoryBuffer> input =
        testing::Buffer(CallChainBitcode(c.length, /*params=*/127));
    Compiler compiler(TargetID::kSpir32, false, "");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(compiler.Compile(*input, c.level), std::error_code(c.code));
    ::testing::internal::GetCapturedStderr();
  }
}

}  // namespace
}  // namespace ostrel
