#include "optimizer.h"

#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Transforms/IPO.h>
#include <llvm/Transforms/IPO/AlwaysInliner.h>
#include <llvm/Transforms/IPO/PassManagerBuilder.h>

#include "ir_checks.h"
#include "ir_utils.h"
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

}  // namespace

std::error_code Optimizer::Optimize(OptLevel level) {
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
  return RemoveUnSupportedAttributes();
}

std::error_code Optimizer::RemoveUnSupportedAttributes() {
  RemoveUnsupportedParameterAttributes(module_);
  if (ReportIfBroken(module_)) return TranslationError::kFailedToRemoveUnsupportedAttributes;
  return {};
}

}  // namespace ostrel
