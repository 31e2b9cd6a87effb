#include "transformer.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/DebugInfo.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/Module.h>

#include "compiler.h"
#include "ir_checks.h"
#include "metadata_writer.h"
#include "reflection_info_writer.h"
#include "translation_error.h"

namespace ostrel {
namespace {

using Step = std::error_code (Transformer::*)();

// The transformation of one module, in the order its steps run.
constexpr Step kSteps[] = {
    &Transformer::RemoveUnsupportedLLVMIntrinsics,
    &Transformer::ValidateAndReshapeRSFunctions,
    &Transformer::TransformRSAllocation,
    &Transformer::TransformRSSampler,
    &Transformer::TransformTargetTriple,
    &Transformer::TransformDataLayout,
    &Transformer::TransformFunction,
    &Transformer::UpdateFuncInfo,
    &Transformer::TransformMetadata,
};

}  // namespace

Transformer::Transformer(ReflectionInfoWriter& reflectionWriter, const Target& target,
                         llvm::Module& module, llvm::StringRef deviceName)
    : target_(target),
      module_(module),
      context_(module.getContext()),
      builder_(context_, target.id),
      allocationTransformer_(target, builder_, &module),
      samplerTransformer_(builder_, &module),
      globalAssistant_(builder_, &module, allocationTransformer_, samplerTransformer_),
      reflectionWriter_(reflectionWriter),
      cleaner_(module, kernels_),
      deviceName_(deviceName) {}

Transformer::~Transformer() = default;

std::error_code Transformer::Run() {
  for (Step step : kSteps)
    if (std::error_code ec = (this->*step)()) return ec;
  return {};
}

// Lifetime markers are overloaded intrinsics ("llvm.lifetime.start.p0i8", ...): they are
// found by intrinsic, whatever the overload.
std::error_code Transformer::RemoveUnsupportedLLVMIntrinsics() {
  for (llvm::Intrinsic::ID id : {llvm::Intrinsic::lifetime_start, llvm::Intrinsic::lifetime_end}) {
    llvm::SmallVector<llvm::Function*, 4> declarations;
    for (llvm::Function& function : module_)
      if (function.getIntrinsicID() == id) declarations.push_back(&function);
    for (llvm::Function* declaration : declarations) {
      llvm::SmallVector<llvm::CallInst*, 16> calls;
      for (llvm::User* user : declaration->users())
        if (auto* call = llvm::dyn_cast<llvm::CallInst>(user)) calls.push_back(call);
      // A marker's result is void: erasing the call leaves nothing dangling.
      for (llvm::CallInst* call : calls) call->eraseFromParent();
      if (declaration->use_empty()) declaration->eraseFromParent();
    }
  }
  return {};
}

// Allocation handles become descriptors: calls take the globals, the globals take the
// descriptor type, sampled allocations get their image mirrors, and the built-ins that take
// them are declared with their new types.
std::error_code Transformer::TransformRSAllocation() {
  if (std::error_code ec = allocationTransformer_.FixRSBuiltinFunctionType()) return ec;
  if (std::error_code ec = allocationTransformer_.ReshapeRSAllocationStruct()) return ec;
  if (std::error_code ec = allocationTransformer_.FixRSBuiltinTextureUsage()) return ec;
  if (std::error_code ec = allocationTransformer_.RetypeBuiltinHandleParameters()) return ec;
  return CheckTypedPointers(module_, TranslationError::kMissingRSAllocationBitcast);
}

// Sampler handles become 32-bit integers, in the same way.
std::error_code Transformer::TransformRSSampler() {
  if (std::error_code ec = samplerTransformer_.FixRSBuiltinFunctionType()) return ec;
  if (std::error_code ec = samplerTransformer_.ReshapeRSSamplerStruct()) return ec;
  if (std::error_code ec = samplerTransformer_.RetypeBuiltinHandleParameters()) return ec;
  return CheckTypedPointers(module_, TranslationError::kMissingRSSamplerBitcast);
}

std::error_code Transformer::TransformTargetTriple() {
  module_.setTargetTriple(target_.triple);
  return {};
}

std::error_code Transformer::TransformDataLayout() {
  module_.setDataLayout(target_.dataLayout);
  return {};
}

// Replaces every named metadata node with the OpenCL and SPIR ones.
std::error_code Transformer::TransformMetadata() {
  // Debug information hangs off "llvm.dbg.cu"; erased alone, it would leave the module
  // broken.
  llvm::StripDebugInfo(module_);
  MetadataWriter writer(&module_);
  if (std::error_code ec = writer.EraseAllNamedMD()) return ec;
  if (std::error_code ec = writer.CreateOpenCLKernelMetadata(kernels_)) return ec;
  if (std::error_code ec = writer.CreateOpenCLEnableFPContractMetadata()) return ec;
  if (std::error_code ec = writer.CreateOpenCLAndSPIRVersionMetadata()) return ec;
  if (VerifyModule()) return TranslationError::kFailedToTransformRSMetadata;
  return {};
}

bool Transformer::VerifyModule() const { return ReportIfBroken(module_); }

}  // namespace ostrel
