// Step 7 of the transformation: kernels, global context, prototypes, globals, built-ins and
// alignment, then a check of the whole module.
#include "address_space_corrector.h"
#include "aligner.h"
#include "function_signature_fixer.h"
#include "transformer.h"
#include "translation_error.h"

namespace ostrel {

std::error_code Transformer::TransformFunction() {
  if (std::error_code ec = RemedyRSKernelFunctions()) return ec;
  if (std::error_code ec = ClassifyGlobalVariables()) return ec;
  if (std::error_code ec = ReflectGlobalContext()) return ec;
  if (std::error_code ec = CreateOpenCLPrototype()) return ec;
  if (std::error_code ec = ReplaceRSGlobalVariables()) return ec;
  if (std::error_code ec = ReplaceRSBuiltin()) return ec;
  NarrowVector3Declarations(module_);
  {
    Aligner aligner(target_);
    if (std::error_code ec = aligner.Align(module_)) return ec;
  }
  if (VerifyModule()) return TranslationError::kFailedToTransformRSFunction;
  return {};
}

// Built-ins whose lowering depends on address spaces go first; once the address spaces are
// right, every other built-in is lowered. The cleaner removes what the lowering left
// unreached after each round.
std::error_code Transformer::ReplaceRSBuiltin() {
  if (std::error_code ec = LowerAddressSpaceRelatedRSBuiltins()) return ec;
  if (std::error_code ec = FixAddressSpace()) return ec;
  if (!cleaner_.CleanUnusedFuncs()) return TranslationError::kFailedToTransformRSFunction;
  if (std::error_code ec = LowerOtherRSBuiltins()) return ec;
  if (!cleaner_.CleanUnusedFuncs()) return TranslationError::kFailedToTransformRSFunction;
  return {};
}

std::error_code Transformer::FixAddressSpace() {
  AddressSpaceCorrector corrector(builder_, module_);
  return corrector.FixAddressSpace();
}

}  // namespace ostrel
