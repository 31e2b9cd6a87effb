// One translation of a RenderScript module for one SPIR target.
#ifndef OSTREL_COMPILER_H
#define OSTREL_COMPILER_H

#include <cstdint>
#include <memory>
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

class Compiler {
 public:
  Compiler(TargetID target, bool disallow64BitOperations, llvm::StringRef deviceName);
  ~Compiler();
  Compiler(const Compiler&) = delete;
  Compiler& operator=(const Compiler&) = delete;

  // Parses the input into this compiler's context and checks that the module is sound.
  std::error_code ReadBitcode(const llvm::MemoryBuffer& input);
  // Runs every stage of a translation in order; returns the first failure.
  std::error_code Compile(const llvm::MemoryBuffer& input, OptLevel level);
  std::error_code Transform();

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
};

}  // namespace ostrel

#endif  // OSTREL_COMPILER_H
