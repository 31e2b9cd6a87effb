/*
 * Rewrites listed external built-ins so that up to three argument positions take the translator's
 * types, first at each direct call, then in the declaration. The constructor builds the types once
 * and fills one name-to-type map per position. ValidateFuncSignatureAndUsage then takes each
 * listed function, casts the arguments of its calls through FixFuncArgType and, if none fails,
 * re-declares it through FixFuncSignature.
 */
#include "function_signature_fixer.h"

#include <string>
#include <vector>

#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

#include "analyzer.h"
#include "ir_utils.h"
#include "rs_object_transformer.h"
#include "translation_error.h"

namespace ostrel {
namespace {

// The types of the fixer's rows (tables/rs_builtin_tables.def).
enum class TypeCode { V2I8, V2I16, V4I8, V4I16, V4F32, M2, M3, M4 };

// table is the first character of each RS_FIX row's stringized table token. argument indexes
// argumentTypes_, so it must be below 3.
struct FixRow {
  char table;  // 'A': every input; 'B': 64-bit inputs
  unsigned argument;
  const char* name;
  TypeCode type;
};

constexpr FixRow kFixRows[] = {
#define RS_FIX(table, arg, name, type) {#table[0], arg, name, TypeCode::type},
#include "tables/rs_builtin_tables.def"
};

}  // namespace

FunctionSignatureFixer::FunctionSignatureFixer(llvm::Module& module)
    : module_(module), builder_(module.getContext()) {
  llvm::LLVMContext& context = module.getContext();
  llvm::Type* vectors[] = {
      llvm::FixedVectorType::get(builder_.getInt8Ty(), 2),
      llvm::FixedVectorType::get(builder_.getInt16Ty(), 2),
      llvm::FixedVectorType::get(builder_.getInt8Ty(), 4),
      llvm::FixedVectorType::get(builder_.getInt16Ty(), 4),
      llvm::FixedVectorType::get(builder_.getFloatTy(), 4),
  };
  // Made anew by every fixer; LLVM numbers a name already taken.
  llvm::Type* matrices[3];
  // k = 3, for example, gives a structure of [9 x float] named struct.rs_matrix3x3_internal, whose
  // pointer goes to matrices[1], the slot typeOf returns for M3.
  for (unsigned k = 2; k <= 4; ++k) {
    auto* matrix = llvm::StructType::create(
        context, {llvm::ArrayType::get(builder_.getFloatTy(), k * k)},
        "struct.rs_matrix" + std::to_string(k) + "x" + std::to_string(k) + "_internal");
    matrices[k - 2] = llvm::PointerType::get(matrix, 0);
  }
  auto typeOf = [&](TypeCode code) -> llvm::Type* {
    switch (code) {
      case TypeCode::V2I8: return vectors[0];
      case TypeCode::V2I16: return vectors[1];
      case TypeCode::V4I8: return vectors[2];
      case TypeCode::V4I16: return vectors[3];
      case TypeCode::V4F32: return vectors[4];
      case TypeCode::M2: return matrices[0];
      case TypeCode::M3: return matrices[1];
      case TypeCode::M4: return matrices[2];
    }
    return nullptr;
  };
  const bool vectorTable = InputIs64Bit(module);
  // emplace keeps an existing entry, so a name listed twice at one position keeps its first row's
  // type.
  for (const FixRow& row : kFixRows)
    if (row.table == 'A' || vectorTable)
      argumentTypes_[row.argument].emplace(row.name, typeOf(row.type));
}

std::error_code FunctionSignatureFixer::ValidateFuncSignatureAndUsage() {
  // The functions are gathered first because FixFuncSignature adds and erases functions, which
  // would disturb a walk over the module.
  std::vector<llvm::Function*> external;
  for (llvm::Function& function : module_)
    if (function.hasExternalLinkage()) external.push_back(&function);
  for (llvm::Function* function : external) {
    // A declaration fits only if it has a parameter at every listed position: a name listed at
    // position 2 but declared with two parameters is left alone, calls included.
    bool listed = false;
    bool fits = true;
    for (unsigned k = 0; k < 3; ++k) {
      if (argumentTypes_[k].count(function->getName()) == 0) continue;
      listed = true;
      fits = fits && k < function->arg_size();
    }
    // A declaration too short for its listed positions is no built-in of the input ABI.
    if (!listed || !fits) continue;
    for (unsigned k = 0; k < 3; ++k) {
      auto it = argumentTypes_[k].find(function->getName());
      if (it == argumentTypes_[k].end()) continue;
      // The first failing call ends the validation, and casts already made stay.
      if (std::error_code ec = FixFuncArgType(function, k, it->second)) return ec;
    }
    FixFuncSignature(function);
  }
  return {};
}

std::error_code FunctionSignatureFixer::FixFuncArgType(llvm::Function* function,
                                                       unsigned index, llvm::Type* type) {
  for (llvm::Use& use : function->uses()) {
    auto* call = llvm::dyn_cast<llvm::CallInst>(use.getUser());
    // Only uses as the called operand count, so the function's address passed or stored elsewhere
    // is not cast.
    if (call == nullptr || !call->isCallee(&use)) continue;
    if (call->arg_size() <= index ||
        !llvm::CastInst::castIsValid(llvm::Instruction::BitCast, call->getArgOperand(index),
                                     type)) {
      ShowErrorMsg(*call);
      return TranslationError::kFailedToTransformRSFunction;
    }
    llvm::Value* argument = call->getArgOperand(index);
    if (argument->getType() == type) continue;
    builder_.SetInsertPoint(call);
    llvm::Value* cast = builder_.CreateBitCast(argument, type);
    for (llvm::Use& arg : call->args())
      if (arg.get() == argument) arg.set(cast);
  }
  return {};
}

void FunctionSignatureFixer::FixFuncSignature(llvm::Function* function) {
  llvm::SmallVector<llvm::Type*, 8> params(function->getFunctionType()->param_begin(),
                                           function->getFunctionType()->param_end());
  for (unsigned k = 0; k < 3; ++k) {
    auto it = argumentTypes_[k].find(function->getName());
    if (it != argumentTypes_[k].end()) params[k] = it->second;
  }
  auto* type = llvm::FunctionType::get(function->getReturnType(), params, /*isVarArg=*/false);
  // The replacement is created unnamed and renamed only after the old function's uses move over,
  // since taking the name while the old one still holds it would give a numbered name.
  llvm::Function* replacement =
      llvm::Function::Create(type, llvm::GlobalValue::ExternalLinkage, "", module_);
  CopyFunctionAttributes(*function, *replacement);
  ReplaceFunction(*function, *replacement);
  replacement->takeName(function);
  function->eraseFromParent();
}

}  // namespace ostrel
