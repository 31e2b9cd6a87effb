#include "transformer.h"

#include <llvm/IR/Module.h>

#include "compiler.h"
#include "reflection_info_writer.h"

namespace ostrel {
namespace {

using Step = std::error_code (Transformer::*)();

// The transformation of one module, in the order its steps run. Each step is defined in a
// source file of its own.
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
      reflectionWriter_(reflectionWriter),
      deviceName_(deviceName) {}

Transformer::~Transformer() = default;

std::error_code Transformer::Run() {
  for (Step step : kSteps)
    if (std::error_code ec = (this->*step)()) return ec;
  return {};
}

}  // namespace ostrel
