// A built-in lowering of one module, for the tests of RSBuiltin's handlers.
#ifndef OSTREL_TESTS_KIT_LOWERING_H
#define OSTREL_TESTS_KIT_LOWERING_H

#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>

#include "compiler.h"
#include "helpers/helper_modules.h"
#include "ir_builder.h"
#include "kit/ir_test_kit.h"
#include "rs_allocation_transformer.h"
#include "rs_builtin.h"
#include "rs_sampler_transformer.h"
#include "translation_error.h"

namespace ostrel::testing {

// The allocation descriptor and image types as the object transformers leave them.
inline constexpr const char* kObjectTypes = R"(
%struct.rs_allocation = type { i32, i32, i32, i32, i32, i32, i32, i32, [0 x i8] }
%opencl.image1d_t = type opaque
%opencl.image2d_t = type opaque
)";

// A module in the shape the built-in lowering receives: SPIR layout and triple, objects
// already the OpenCL ones, calls of stand-ins redirected (RedirectStandInCalls).
struct Lowering {
  explicit Lowering(const std::string& ir, TargetID id = TargetID::kSpir32,
                    const HelperModules& helpers = EmbeddedHelperModules())
      : target(id), builder(context, id) {
    module = ParseIR(context, kObjectTypes + ir);
    if (!module) return;
    module->setTargetTriple(target.triple);
    module->setDataLayout(target.dataLayout);
    RedirectStandInCalls(*module);
    allocations = std::make_unique<RSAllocationTransformer>(target, builder, module.get());
    samplers = std::make_unique<RSSamplerTransformer>(builder, module.get());
    lowering = std::make_unique<RSBuiltin>(target, module.get(), builder, *allocations,
                                           *samplers, helpers);
  }

  // Lowers the named declaration; the error stream's text goes to `messages`.
  std::error_code Lower(llvm::StringRef name) {
    llvm::Function* function = module->getFunction(name);
    EXPECT_NE(function, nullptr) << name.str();
    if (function == nullptr) return TranslationError::kUnspecified;
    ::testing::internal::CaptureStderr();
    std::error_code ec = lowering->ConvertToOpenCLIR(function);
    messages = ::testing::internal::GetCapturedStderr();
    return ec;
  }

  std::string Text(llvm::StringRef function) const {
    const llvm::Function* f = module->getFunction(function);
    return f == nullptr ? "(no " + function.str() + ")" : Print(*f);
  }
  std::string Text() const { return Print(*module); }

  llvm::LLVMContext context;
  Target target;
  IRBuilder builder;
  std::unique_ptr<llvm::Module> module;
  std::unique_ptr<RSAllocationTransformer> allocations;
  std::unique_ptr<RSSamplerTransformer> samplers;
  std::unique_ptr<RSBuiltin> lowering;
  std::string messages;
};

// Each expected piece occurs in `text`, in the given order.
inline ::testing::AssertionResult InOrder(const std::string& text,
                                          const std::vector<std::string>& pieces) {
  size_t at = 0;
  for (const std::string& piece : pieces) {
    const size_t found = text.find(piece, at);
    if (found == std::string::npos)
      return ::testing::AssertionFailure() << "missing, in order: \"" << piece << "\"\n" << text;
    at = found + piece.size();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace ostrel::testing

#endif  // OSTREL_TESTS_KIT_LOWERING_H
