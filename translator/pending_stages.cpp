// Stages of the translation that are not built yet: the RenderScript object types, the
// built-in signature fixer, the kernel allocation parameters, the global context, the
// built-in lowering and the address-space correction. Each runs at its point of the
// pipeline and leaves the module as it is for now. When a stage is built it moves into a
// source file of its own and its placeholder here goes; this file goes when it is empty.
#include "rs_builtin.h"
#include "transformer.h"

namespace ostrel {

// Step 3: allocation types and their built-ins.
std::error_code Transformer::TransformRSAllocation() { return {}; }
// Step 4: sampler types and their built-ins.
std::error_code Transformer::TransformRSSampler() { return {}; }
// End of step 2: signatures of the built-ins the script declares.
std::error_code Transformer::FixRSBuiltinSignatures() { return {}; }
// Start of step 7: kernel parameters become allocations.
std::error_code Transformer::RemedyRSKernelFunctions() { return {}; }
// Step 7: the script globals, sorted into their classes, then the global context.
std::error_code Transformer::ClassifyGlobalVariables() { return {}; }
std::error_code Transformer::ReflectGlobalContext() { return {}; }
// Step 7, after the prototypes: globals become the parameters the prototypes added.
std::error_code Transformer::ReplaceRSGlobalVariables() { return {}; }
// Step 7, ReplaceRSBuiltin: the two lowering rounds and the address-space correction
// between them.
std::error_code Transformer::LowerAddressSpaceRelatedRSBuiltins() { return {}; }
std::error_code Transformer::FixAddressSpace() { return {}; }
std::error_code Transformer::LowerOtherRSBuiltins() { return {}; }

}  // namespace ostrel
