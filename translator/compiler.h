// One translation of a RenderScript module for one SPIR target.
#ifndef OSTREL_COMPILER_H
#define OSTREL_COMPILER_H

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include <llvm/ADT/StringRef.h>
#include <llvm/IR/LLVMContext.h>

#include "reflection_info_writer.h"

namespace llvm {
class MemoryBuffer;
class Module;
}  // namespace llvm

namespace ostrel {

enum class TargetID : uint32_t { kSpir32 = 0, kSpir64 = 1 };

// Note the order: Os and Oz lie between O2 and O3.
enum class OptLevel : uint32_t { O0 = 0, O1 = 1, O2 = 2, Os = 3, Oz = 4, O3 = 5 };

struct Target {
  explicit Target(TargetID id);
  TargetID id;
  const char* triple = nullptr;      // unset for an unknown identifier
  const char* dataLayout = nullptr;  // unset for an unknown identifier
};

// Limits of the child process in which the input is parsed first: LLVM's bitcode reader
// takes sizes from the input and may ask for any amount of memory or time.
struct ParseLimits {
  uint64_t memoryBytes;            // address space the parse may add to the process
  std::chrono::milliseconds time;  // processor time the parse may use (not the time it waits)

  // The limits for an input of this size: a generous floor, growing with the input.
  static ParseLimits ForInput(uint64_t inputSize);
};

// Stack of the thread that runs the translations. LLVM's interprocedural passes recurse
// once per function, parameter or return value along a chain of calls (dead-argument
// elimination, for one), and such a chain may pass through every function of the module;
// the main thread's stack may be as small as whoever started the program made it.
inline constexpr unsigned kTranslationStackSize = 256u << 20;
// The most functions plus parameters a module may have when it is optimised: 1 KiB of that
// stack per level of recursion, far above the frames of LLVM's passes (about 100 bytes).
inline constexpr uint64_t kMaxOptimizedCallChain = kTranslationStackSize / 1024;

class Compiler {
 public:
  Compiler(TargetID target, bool disallow64BitOperations, llvm::StringRef deviceName);
  ~Compiler();
  Compiler(const Compiler&) = delete;
  Compiler& operator=(const Compiler&) = delete;

  // Parses the input into this compiler's context and checks that the module is sound.
  // The input is parsed in a child process under ParseLimits first; a child that a limit
  // ends fails the read with that limit's error (ParseTimeLimitError,
  // ParseMemoryLimitError), and one that anything else ends makes the input refused.
  std::error_code ReadBitcode(const llvm::MemoryBuffer& input);
  // Runs every stage of a translation in order; returns the first failure. A module with
  // more than kMaxOptimizedCallChain functions and parameters is refused above O0.
  std::error_code Compile(const llvm::MemoryBuffer& input, OptLevel level);
  // The stages after ReadBitcode, on the module it read. The module holds nothing of the
  // input's bytes, so a caller may free them in between.
  std::error_code Compile(OptLevel level);
  std::error_code Transform();

  // Replaces ParseLimits::ForInput for the inputs this compiler reads.
  void SetParseLimits(const ParseLimits& limits) { parseLimits_ = limits; }
  // Runs `hook` in the parsing child, under its limits, before it parses: a test stops the
  // child there, or keeps it busy.
  void SetParseChildHook(void (*hook)()) { parseChildHook_ = hook; }
  // Skips the parse in a child process and the soundness check of the parsed module: for
  // bytes that another compiler has read already (its child found them readable, and the
  // module it parsed passed the check), which parse to the same module in a fresh context.
  void SetInputProbed() { inputProbed_ = true; }

  const Target& target() const { return target_; }
  llvm::Module* module() { return module_.get(); }
  ReflectionInfoWriter& reflectionWriter() { return reflectionWriter_; }

 private:
  bool disallow64BitOperations_;
  Target target_;
  llvm::LLVMContext context_;
  std::unique_ptr<llvm::Module> module_;  // destroyed before the context
  ReflectionInfoWriter reflectionWriter_;
  llvm::StringRef deviceName_;
  std::optional<ParseLimits> parseLimits_;
  void (*parseChildHook_)() = nullptr;
  bool inputProbed_ = false;
};

}  // namespace ostrel

#endif  // OSTREL_COMPILER_H
