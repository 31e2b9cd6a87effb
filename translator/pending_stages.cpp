// Stages of the translation that are not built yet. Each one leaves the module as the
// requirement checks accepted it, so that for now an output file carries the checked
// module behind empty reflection tables. When a stage is built it moves into a source file
// of its own and its placeholder here goes; this file goes when it is empty.
#include "optimizer.h"
#include "transformer.h"

namespace ostrel {

std::error_code Transformer::RemoveUnsupportedLLVMIntrinsics() { return {}; }
std::error_code Transformer::ValidateAndReshapeRSFunctions() { return {}; }
std::error_code Transformer::TransformRSAllocation() { return {}; }
std::error_code Transformer::TransformRSSampler() { return {}; }
std::error_code Transformer::TransformTargetTriple() { return {}; }
std::error_code Transformer::TransformDataLayout() { return {}; }
std::error_code Transformer::TransformFunction() { return {}; }
std::error_code Transformer::UpdateFuncInfo() { return {}; }
std::error_code Transformer::TransformMetadata() { return {}; }

std::error_code Optimizer::Optimize(OptLevel) { return {}; }

}  // namespace ostrel
