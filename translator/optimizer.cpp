#include "optimizer.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Transforms/IPO.h>
#include <llvm/Transforms/IPO/AlwaysInliner.h>
#include <llvm/Transforms/IPO/PassManagerBuilder.h>

#include "ir_checks.h"
#include "ir_utils.h"
#include "metadata_writer.h"
#include "translation_error.h"

namespace ostrel {
namespace {

// The builder settings of each level; every other setting keeps the builder's default.
void Configure(llvm::PassManagerBuilder& builder, OptLevel level) {
  unsigned optLevel = 2;
  unsigned sizeLevel = 0;
  bool vectorize = true;
  switch (level) {
    case OptLevel::O0:
      return;
    case OptLevel::O1:
      builder.OptLevel = 1;
      builder.SizeLevel = 0;
      builder.Inliner = llvm::createAlwaysInlinerLegacyPass();
      builder.SLPVectorize = builder.LoopVectorize = false;
      return;
    case OptLevel::O2:
      break;
    case OptLevel::Os:
      sizeLevel = 1;
      break;
    case OptLevel::Oz:
      sizeLevel = 2;
      vectorize = false;
      break;
    case OptLevel::O3:
      optLevel = 3;
      break;
  }
  builder.OptLevel = optLevel;
  builder.SizeLevel = sizeLevel;
  builder.Inliner = llvm::createFunctionInliningPass(optLevel, sizeLevel,
                                                     /*DisableInlineHotCallSite=*/false);
  builder.SLPVectorize = builder.LoopVectorize = vectorize;
}

// What each entry of the kernel metadata names: the kernel, or null when the entry no
// longer names a function.
llvm::SmallVector<llvm::Function*, 8> KernelEntries(const llvm::Module& module) {
  llvm::SmallVector<llvm::Function*, 8> kernels;
  const llvm::NamedMDNode* node = module.getNamedMetadata(kOpenCLKernelsMD);
  if (node == nullptr) return kernels;
  for (const llvm::MDNode* entry : node->operands()) {
    const auto* value = entry->getNumOperands() > 0
                            ? llvm::dyn_cast_or_null<llvm::ValueAsMetadata>(entry->getOperand(0))
                            : nullptr;
    kernels.push_back(value ? llvm::dyn_cast<llvm::Function>(value->getValue()) : nullptr);
  }
  return kernels;
}

}  // namespace

std::error_code Optimizer::Optimize(OptLevel level) {
  // Kernels are the entry points of the output. With external linkage no pass may delete
  // them (nothing in the module calls them) or change their signatures; they then look
  // like every kernel that was external from the start.
  bool changed = false;
  for (llvm::Function* kernel : KernelEntries(module_)) {
    if (kernel == nullptr) continue;
    if (kernel->getLinkage() == llvm::GlobalValue::ExternalLinkage && !kernel->isDSOLocal())
      continue;
    kernel->setLinkage(llvm::GlobalValue::ExternalLinkage);
    kernel->setDSOLocal(false);
    changed = true;
  }
  // At O0 no pass runs: a module verified as it stands, that nothing above or the attribute
  // removal changed, is the module that passed, and is not verified again.
  if (level == OptLevel::O0 && verifiedAsIs_ && !changed) {
    if (std::error_code ec = CheckKernels()) return ec;
    if (!RemoveUnsupportedParameterAttributes(module_)) return {};
    return ReportIfBroken(module_) ? TranslationError::kFailedToRemoveUnsupportedAttributes
                                   : std::error_code();
  }
  llvm::legacy::PassManager modulePasses;
  if (level != OptLevel::O0) {
    llvm::legacy::FunctionPassManager functionPasses(&module_);
    functionPasses.add(llvm::createVerifierPass(/*FatalErrors=*/true));
    {
      llvm::PassManagerBuilder builder;
      Configure(builder, level);
      builder.populateFunctionPassManager(functionPasses);
      builder.populateModulePassManager(modulePasses);
    }
    functionPasses.doInitialization();
    for (llvm::Function& function : module_) functionPasses.run(function);
    functionPasses.doFinalization();
  }
  modulePasses.add(llvm::createVerifierPass(/*FatalErrors=*/true));
  modulePasses.run(module_);
  if (std::error_code ec = CheckKernels()) return ec;
  return RemoveUnSupportedAttributes();
}

// Every kernel slot that was filled still names its kernel, with its body.
std::error_code Optimizer::CheckKernels() const {
  for (const llvm::Function* kernel : KernelEntries(module_))
    if (kernel == nullptr || kernel->isDeclaration()) return TranslationError::kMissingKernel;
  return {};
}

std::error_code Optimizer::RemoveUnSupportedAttributes() {
  RemoveUnsupportedParameterAttributes(module_);
  if (ReportIfBroken(module_)) return TranslationError::kFailedToRemoveUnsupportedAttributes;
  return {};
}

}  // namespace ostrel
