// One module on its way through the transformation, for tests that drive its steps.
#ifndef OSTREL_TESTS_TRANSLATION_H
#define OSTREL_TESTS_TRANSLATION_H

#include <memory>
#include <string>
#include <system_error>

#include <gtest/gtest.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>

#include "compiler.h"
#include "kit/ir_test_kit.h"
#include "reflection_info_writer.h"
#include "transformer.h"

namespace ostrel::testing {

struct Translation {
  explicit Translation(const std::string& ir, TargetID id = TargetID::kSpir32,
                       llvm::StringRef device = "")
      : target(id) {
    module = ParseIR(context, ir);
    if (module) transformer = std::make_unique<Transformer>(writer, target, *module, device);
  }

  llvm::Function* Function(llvm::StringRef name) const { return module->getFunction(name); }
  std::string Text() const { return Print(*module); }

  llvm::LLVMContext context;
  std::unique_ptr<llvm::Module> module;
  Target target;
  ReflectionInfoWriter writer;
  std::unique_ptr<Transformer> transformer;
};

// What a step returned and what it wrote to the error stream.
struct Outcome {
  std::error_code code;
  std::string diagnostic;
};

template <typename Step>
Outcome Run(Step step) {
  ::testing::internal::CaptureStderr();
  std::error_code code = step();
  return {code, ::testing::internal::GetCapturedStderr()};
}

}  // namespace ostrel::testing

#endif  // OSTREL_TESTS_TRANSLATION_H
