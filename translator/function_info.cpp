// Step 8 of the transformation: unreached functions go, attributes and calling conventions
// become SPIR's.
#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/CallingConv.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/Module.h>

#include "ir_utils.h"
#include "transformer.h"
#include "translation_error.h"

namespace ostrel {
namespace {

// Gives every call of `function` its calling convention, calls through casts of it
// included: a call whose convention differs from its callee's is undefined behaviour,
// which the optimiser turns into unreachable code.
void SetCallingConvOfCalls(llvm::Function& function) {
  llvm::SmallVector<llvm::Value*, 8> work{&function};
  llvm::SmallPtrSet<llvm::Value*, 8> seen{&function};
  while (!work.empty()) {
    llvm::Value* value = work.pop_back_val();
    for (llvm::User* user : value->users()) {
      if (auto* call = llvm::dyn_cast<llvm::CallBase>(user)) {
        if (call->getCalledOperand()->stripPointerCasts() == &function)
          call->setCallingConv(function.getCallingConv());
      } else if (llvm::isa<llvm::ConstantExpr>(user) && seen.insert(user).second) {
        work.push_back(user);
      }
    }
  }
}

}  // namespace

std::error_code Transformer::UpdateFuncInfo() {
  if (!cleaner_.CleanUnusedFuncs()) return TranslationError::kFailedToUpdateFunctionInfo;
  SetParameterAttributes();
  SetFunctionAttributesAndCallingConv();
  if (VerifyModule()) return TranslationError::kFailedToUpdateFunctionInfo;
  return {};
}

void Transformer::SetParameterAttributes() { RemoveUnsupportedParameterAttributes(module_); }

void Transformer::SetFunctionAttributesAndCallingConv() {
  const llvm::SmallPtrSet<llvm::Function*, 16> kernels(kernels_.begin(), kernels_.end());
  for (llvm::Function& function : module_) {
    for (llvm::Attribute::AttrKind kind : kUnsupportedFunctionAttributes)
      function.removeFnAttr(kind);
    function.addFnAttr(llvm::Attribute::NoUnwind);
    if (kernels.count(&function)) {
      function.setCallingConv(llvm::CallingConv::SPIR_KERNEL);
    } else {
      function.setCallingConv(llvm::CallingConv::SPIR_FUNC);
      SetCallingConvOfCalls(function);
    }
  }
}

}  // namespace ostrel
