// Rewrites one checked RenderScript module into a SPIR module for one target.
#ifndef OSTREL_TRANSFORMER_H
#define OSTREL_TRANSFORMER_H

#include <cstdint>
#include <system_error>
#include <vector>

#include <llvm/ADT/StringRef.h>

namespace llvm {
class Function;
class LLVMContext;
class Module;
}  // namespace llvm

namespace ostrel {

class ReflectionInfoWriter;
struct Target;

class Transformer {
 public:
  Transformer(ReflectionInfoWriter& reflectionWriter, const Target& target, llvm::Module& module,
              llvm::StringRef deviceName);
  ~Transformer();
  Transformer(const Transformer&) = delete;
  Transformer& operator=(const Transformer&) = delete;

  // Runs the steps in their fixed order (kSteps in transformer.cpp); returns the first
  // failure.
  std::error_code Run();

  // The steps, in the order Run calls them.
  std::error_code RemoveUnsupportedLLVMIntrinsics();
  std::error_code ValidateAndReshapeRSFunctions();
  std::error_code TransformRSAllocation();
  std::error_code TransformRSSampler();
  std::error_code TransformTargetTriple();
  std::error_code TransformDataLayout();
  std::error_code TransformFunction();
  std::error_code UpdateFuncInfo();
  std::error_code TransformMetadata();

 private:
  const Target& target_;
  llvm::Module& module_;
  llvm::LLVMContext& context_;
  ReflectionInfoWriter& reflectionWriter_;
  llvm::StringRef deviceName_;
  // One slot per entry of the kernel-name metadata; an empty slot is a missing or blocked
  // kernel.
  std::vector<llvm::Function*> kernels_;
  std::vector<uint8_t> signatures_;
};

}  // namespace ostrel

#endif  // OSTREL_TRANSFORMER_H
