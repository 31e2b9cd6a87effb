// Rewrites one checked RenderScript module into a SPIR module for one target.
#ifndef OSTREL_TRANSFORMER_H
#define OSTREL_TRANSFORMER_H

#include <cstdint>
#include <system_error>
#include <vector>

#include <llvm/ADT/StringRef.h>

#include "cleaner.h"
#include "ir_builder.h"
#include "rs_allocation_transformer.h"
#include "rs_sampler_transformer.h"

namespace llvm {
class Argument;
class Function;
class LLVMContext;
class Module;
class Value;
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

  // One slot per entry of the kernel-name metadata; an empty slot is a missing or blocked
  // kernel.
  const std::vector<llvm::Function*>& kernels() const { return kernels_; }
  const std::vector<uint8_t>& signatures() const { return signatures_; }
  RSAllocationTransformer& allocationTransformer() { return allocationTransformer_; }
  RSSamplerTransformer& samplerTransformer() { return samplerTransformer_; }

  // Members the steps are made of.
  // Kernel reshaping (kernel_reshaping.cpp).
  std::error_code ReshapeRSKernelSignature();
  llvm::Function* MakeReturnByReferenceArgLast(llvm::Function* function, unsigned signature);
  llvm::Function* CheckAndFixKernelType(llvm::Function* function, unsigned signature);
  static bool HasWriteUsage(llvm::Value* value);
  llvm::Function* IdentifyKernelUserDataArg(llvm::Function* function,
                                            llvm::Argument* userData);
  std::error_code RemoveRSHelperFunctions();
  std::error_code TransformRSKernelDimensionalArg();

  // Step 7 (transform_function.cpp, opencl_prototype.cpp).
  std::error_code CreateOpenCLPrototype();
  std::error_code CreateOpenCLKernelPrototype();
  std::error_code ReplaceRSBuiltin();

  // Step 8 (function_info.cpp).
  void SetParameterAttributes();
  void SetFunctionAttributesAndCallingConv();

  // LLVM's verifier and the typed-pointer checks; true (after writing the report) when the
  // module is broken.
  bool VerifyModule() const;

 private:
  // Stages of the object, global-context, built-in and address-space work, which run at
  // these points of the pipeline. Those not built yet leave the module as it is
  // (pending_stages.cpp).
  std::error_code FixRSBuiltinSignatures();
  std::error_code RemedyRSKernelFunctions();
  std::error_code ClassifyGlobalVariables();
  std::error_code ReflectGlobalContext();
  std::error_code ReplaceRSGlobalVariables();
  std::error_code LowerAddressSpaceRelatedRSBuiltins();
  std::error_code FixAddressSpace();
  std::error_code LowerOtherRSBuiltins();

  const Target& target_;
  llvm::Module& module_;
  llvm::LLVMContext& context_;
  IRBuilder builder_;
  RSAllocationTransformer allocationTransformer_;
  RSSamplerTransformer samplerTransformer_;
  std::vector<llvm::Function*> kernels_;
  // The low byte of each slot's kernel signature: 0x01 input, 0x02 output, 0x04 user data,
  // 0x20 a new-style kernel that returns its output.
  std::vector<uint8_t> signatures_;
  ReflectionInfoWriter& reflectionWriter_;
  Cleaner cleaner_;
  llvm::StringRef deviceName_;
};

}  // namespace ostrel

#endif  // OSTREL_TRANSFORMER_H
