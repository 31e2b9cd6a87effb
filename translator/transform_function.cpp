// Step 7 of the transformation: kernels, global context, prototypes, globals, built-ins and
// alignment, then a check of the whole module.
#include "address_space_corrector.h"
#include "aligner.h"
#include "ir_checks.h"
#include "rs_builtin.h"
#include "rs_builtin_analyzer.h"
#include "transformer.h"
#include "translation_error.h"

namespace ostrel {

std::error_code Transformer::TransformFunction() {
  if (std::error_code ec = RemedyRSKernelFunctions()) return ec;
  if (std::error_code ec = ClassifyGlobalVariables()) return ec;
  if (std::error_code ec = ReflectGlobalContext()) return ec;
  // From here on the globals' new spaces and types are in place in the code that used
  // them; the address-space correction in ReplaceRSBuiltin makes the rest follow and ends
  // with the typed-pointer check.
  if (std::error_code ec = CreateOpenCLPrototype()) return ec;
  if (std::error_code ec = ReplaceRSGlobalVariables()) return ec;
  if (std::error_code ec = ReplaceRSBuiltin()) return ec;
  {
    Aligner aligner(target_);
    if (std::error_code ec = aligner.Align(module_)) return ec;
  }
  if (VerifyModule()) return TranslationError::kFailedToTransformRSFunction;
  return {};
}

// Built-ins whose lowering depends on address spaces go first; once the address spaces are
// right, every other built-in is lowered, in module order. The cleaner removes what the
// lowering left unreached after each round, and the built-ins whose calls went to
// per-address-space variants go too. Last, the OpenCL declarations take the parameter
// types their names spell, which 64-bit inputs give in other shapes.
std::error_code Transformer::ReplaceRSBuiltin() {
  RSBuiltin lowering(target_, &module_, builder_, allocationTransformer_, samplerTransformer_);
  FunctionSet related;
  lowering.GetAddressSpaceRelatedFunctions(related);
  for (llvm::Function* function : related)
    if (std::error_code ec = lowering.ConvertToOpenCLIR(function)) return ec;
  if (std::error_code ec = FixAddressSpace()) return ec;
  if (!cleaner_.CleanUnusedFuncs()) return TranslationError::kFailedToTransformRSFunction;
  related.clear();
  lowering.GetAddressSpaceRelatedFunctions(related);
  std::vector<llvm::Function*> others;
  for (llvm::Function& function : module_)
    if (RSBuiltinAnalyzer::IsRSBuiltin(function) && !related.count(&function))
      others.push_back(&function);
  for (llvm::Function* function : others)
    if (std::error_code ec = lowering.ConvertToOpenCLIR(function)) return ec;
  if (!cleaner_.CleanUnusedFuncs()) return TranslationError::kFailedToTransformRSFunction;
  lowering.EraseRedirectedBuiltins();
  return lowering.DeclareSpelledSignatures();
}

// Each kernel's elements are addressed through the allocation descriptors it receives.
std::error_code Transformer::RemedyRSKernelFunctions() {
  if (std::error_code ec = allocationTransformer_.RemedyRSKernelFunctions(kernels_, signatures_))
    return ec;
  return CheckTypedPointers(module_, TranslationError::kFailedToTransformRSFunction);
}

std::error_code Transformer::ClassifyGlobalVariables() {
  globalAssistant_.ClassifyGlobalVariables();
  return {};
}

std::error_code Transformer::ReplaceRSGlobalVariables() {
  return globalAssistant_.ReplaceRSGlobalVariables();
}

std::error_code Transformer::FixAddressSpace() {
  AddressSpaceCorrector corrector(builder_, module_);
  return corrector.FixAddressSpace();
}

}  // namespace ostrel
