// Rewrites one checked RenderScript module into a SPIR module for one target.
#ifndef OSTREL_TRANSFORMER_H
#define OSTREL_TRANSFORMER_H

#include <cstdint>
#include <system_error>
#include <vector>

#include <llvm/ADT/MapVector.h>
#include <llvm/ADT/StringRef.h>

#include "cleaner.h"
#include "ir_builder.h"
#include "rs_allocation_transformer.h"
#include "rs_global_variable_assistant.h"
#include "rs_sampler_transformer.h"

namespace llvm {
class Argument;
class Function;
class GlobalVariable;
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
  RSGlobalVariableAssistant& globalAssistant() { return globalAssistant_; }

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

  // Step 7 (transform_function.cpp).
  std::error_code RemedyRSKernelFunctions();
  std::error_code ClassifyGlobalVariables();
  std::error_code ReplaceRSGlobalVariables();
  std::error_code ReplaceRSBuiltin();

  // Kernel prototypes and substitute functions (opencl_prototype.cpp).
  // The global context's size and fields in the reflection info.
  std::error_code ReflectGlobalContext();
  // Fills `globalsReached`, then makes the substitute kernels and the substitutes of the
  // functions they call that reach script globals. Code 22 (the function printed) for a
  // function of external linkage, other than a kernel, that reaches script globals: it
  // keeps its parameters, so nothing could pass it the globals.
  std::error_code CreateOpenCLPrototype();
  // One reflection record per kernel slot, and the substitute of each kernel.
  std::error_code CreateOpenCLKernelPrototype();
  // The substitutes of `functions`, and their calls. Code 22 (the use printed) for a use
  // of such a function that is no call of it.
  std::error_code CreateOpenCLNonKernelPrototype(const std::vector<llvm::Function*>& functions);
  // A function like `function` that receives the globals of `classes` as leading
  // parameters (the global context as one); a kernel that returns a value stores it into
  // one more, last parameter instead. Null, after printing the offence, when a body uses a
  // script global in a way the substitute cannot take.
  llvm::Function* CreateSubstituteFunc(llvm::Function* function, const GlobalClasses& classes);
  // The globals' names, each cut before its first '.'.
  static std::vector<llvm::StringRef> GetGlobalVariableNames(
      const std::vector<llvm::GlobalVariable*>& globals);
  const llvm::MapVector<llvm::Function*, std::vector<llvm::GlobalVariable*>>& globalsReached()
      const {
    return globalsReached_;
  }

  // Step 8 (function_info.cpp).
  void SetParameterAttributes();
  void SetFunctionAttributesAndCallingConv();

  // LLVM's verifier and the typed-pointer checks; true (after writing the report) when the
  // module is broken.
  bool VerifyModule() const;

 private:
  // CreateSubstituteFunc for a function known to be a kernel, or known not to be one.
  llvm::Function* CreateSubstituteFunc(llvm::Function* function, const GlobalClasses& classes,
                                       bool kernel);
  std::error_code FixRSBuiltinSignatures();
  std::error_code FixAddressSpace();

  const Target& target_;
  llvm::Module& module_;
  llvm::LLVMContext& context_;
  IRBuilder builder_;
  RSAllocationTransformer allocationTransformer_;
  RSSamplerTransformer samplerTransformer_;
  RSGlobalVariableAssistant globalAssistant_;
  std::vector<llvm::Function*> kernels_;
  // The low byte of each slot's kernel signature: 0x01 input, 0x02 output, 0x04 user data,
  // 0x20 a new-style kernel that returns its output.
  std::vector<uint8_t> signatures_;
  // Per function, the non-constant script globals it reaches, in module order.
  llvm::MapVector<llvm::Function*, std::vector<llvm::GlobalVariable*>> globalsReached_;
  ReflectionInfoWriter& reflectionWriter_;
  Cleaner cleaner_;
  llvm::StringRef deviceName_;
};

}  // namespace ostrel

#endif  // OSTREL_TRANSFORMER_H
