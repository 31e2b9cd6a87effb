// Stages of the translation that are not built yet: the kernel allocation parameters, the
// global context and the built-in lowering. Each runs at its point of the pipeline and
// leaves the module as it is for now. When a stage is built it moves into a source file of
// its own and its placeholder here goes; this file goes when it is empty.
#include "rs_builtin.h"
#include "transformer.h"

namespace ostrel {

// Start of step 7: kernel parameters become allocations.
std::error_code Transformer::RemedyRSKernelFunctions() { return {}; }
// Step 7: the script globals, sorted into their classes, then the global context.
std::error_code Transformer::ClassifyGlobalVariables() { return {}; }
std::error_code Transformer::ReflectGlobalContext() { return {}; }
// Step 7, after the prototypes: globals become the parameters the prototypes added.
std::error_code Transformer::ReplaceRSGlobalVariables() { return {}; }
// Step 7, ReplaceRSBuiltin: the two lowering rounds around the address-space correction.
std::error_code Transformer::LowerAddressSpaceRelatedRSBuiltins() { return {}; }
std::error_code Transformer::LowerOtherRSBuiltins() { return {}; }

// The built-ins served by the helper bitcode modules: until those are carried, a matrix or
// YUV built-in is left as it is, like a built-in without a handler.
std::error_code RSBuiltin::rsMatrix(llvm::Function*) { return {}; }
std::error_code RSBuiltin::rsYuv(llvm::Function*) { return {}; }

}  // namespace ostrel
