/*
 * Specialises the shared handle transformer for samplers. kSamplerKind supplies the
 * struct.rs_sampler prefix and the sampler error codes, and the OpenCL sampler type is i32.
 * FixRSBuiltinFunctionType makes argument 1 of each sampling built-in's calls the sampler global.
 * ReshapeRSSamplerStruct then replaces the sampler globals by i32 globals.
 */
#include "rs_sampler_transformer.h"

#include <vector>

#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>

#include "ir_builder.h"
#include "rs_builtin_analyzer.h"

namespace ostrel {
namespace {

constexpr RSObjectTransformer::Kind kSamplerKind = {
    "struct.rs_sampler", TranslationError::kAmbiguousRSSamplerDeclaration,
    TranslationError::kMissingRSSamplerBitcast};

}  // namespace

RSSamplerTransformer::RSSamplerTransformer(IRBuilder& builder, llvm::Module* module)
    : RSObjectTransformer(builder, *module, kSamplerKind) {}

llvm::IntegerType* RSSamplerTransformer::CreateCLSamplerType() const {
  return llvm::Type::getInt32Ty(builder_.getContext());
}

llvm::IntegerType* RSSamplerTransformer::GetCLSamplerType() {
  if (clSamplerType_ == nullptr) clSamplerType_ = CreateCLSamplerType();
  return clSamplerType_;
}

// The sampling built-ins take their sampler as argument 1.
std::error_code RSSamplerTransformer::FixRSBuiltinFunctionType() {
  std::vector<llvm::Function*> sampling;
  for (llvm::Function& function : module_)
    if (RSBuiltinAnalyzer::IsRSBuiltin(function) &&
        BuiltinKey(function.getName()).startswith("sSample13rs_allocation"))
      sampling.push_back(&function);
  for (llvm::Function* function : sampling)
    if (std::error_code ec = ReplaceRSSamplerBitCast(function, 1)) return ec;
  return {};
}

std::error_code RSSamplerTransformer::ReshapeRSSamplerStruct() {
  // The lambda runs only when a handle type is found. For an input without samplers,
  // clSamplerType_ stays null until GetCLSamplerType makes it.
  return ReshapeHandleGlobals([this] { return clSamplerType_ = CreateCLSamplerType(); });
}

}  // namespace ostrel
