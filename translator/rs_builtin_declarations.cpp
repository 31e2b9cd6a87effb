// The last step of the built-in lowering: every OpenCL declaration left in the module takes
// the parameter types its mangled name spells.
//
// A 64-bit input's ABI hands small vectors over in integer containers of the same bits
// (float3 as <4 x i32>, short3 as <2 x i32>, char3 and uchar4 as i32, char2 as i16), widens
// three lanes to four, and passes vectors of 32 bytes (long3/4, ulong3/4, double3/4) through
// a pointer. Declarations keep those shapes through the lowering; here they are declared
// as their names say, and each call converts its arguments: a container is bit cast, a
// widened vector gives its first three lanes, a vector passed by reference is loaded.
// Return types are left as they are, save the four lanes of a name that speaks of three.
#include <algorithm>

#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

#include "analyzer.h"
#include "ir_builder.h"
#include "ir_utils.h"
#include "rs_builtin.h"
#include "rs_builtin_analyzer.h"
#include "translation_error.h"

namespace ostrel {
namespace {

// How a call's argument becomes the parameter its declaration now has.
enum class ArgumentFix {
  kKeep,           // already of the parameter's type
  kNarrow,         // four lanes of which the parameter takes the first three
  kBitCast,        // an integer container of the vector's bits
  kBitCastNarrow,  // an integer container of four lanes' bits, of which three are taken
  kLoad,           // a pointer to the vector the parameter takes by value
};

// The scalar type LLVM writes as `text`; null for another text.
llvm::Type* SpelledScalar(llvm::StringRef text, llvm::LLVMContext& context) {
  unsigned bits = 0;
  if (text.consume_front("i") && !text.getAsInteger(10, bits) && bits != 0)
    return llvm::IntegerType::get(context, bits);
  if (text == "float") return llvm::Type::getFloatTy(context);
  if (text == "double") return llvm::Type::getDoubleTy(context);
  return nullptr;
}

// The type of one spelled parameter: a scalar, a vector "<N x S>" or an identified
// structure "%name", then any number of pointers, each " addrspace(N)*" or "*".
llvm::Type* SpelledType(llvm::StringRef text, llvm::LLVMContext& context) {
  llvm::Type* type = nullptr;
  llvm::StringRef rest;
  if (text.startswith("<")) {
    const size_t close = text.find('>');
    if (close == llvm::StringRef::npos) return nullptr;
    llvm::StringRef inside = text.slice(1, close);
    rest = text.substr(close + 1);
    unsigned lanes = 0;
    if (inside.consumeInteger(10, lanes) || !inside.consume_front(" x ") || lanes == 0)
      return nullptr;
    llvm::Type* element = SpelledScalar(inside, context);
    if (element == nullptr) return nullptr;
    type = llvm::FixedVectorType::get(element, lanes);
  } else {
    const size_t end = std::min(text.find_first_of(" *"), text.size());
    llvm::StringRef base = text.substr(0, end);
    rest = text.substr(end);
    type = base.consume_front("%") ? llvm::StructType::getTypeByName(context, base)
                                   : SpelledScalar(base, context);
  }
  while (type != nullptr && !rest.empty()) {
    unsigned space = 0;
    if (rest.consume_front(" addrspace(") &&
        (rest.consumeInteger(10, space) || !rest.consume_front(")")))
      return nullptr;
    if (!rest.consume_front("*")) return nullptr;
    type = llvm::PointerType::get(type, space);
  }
  return type;
}

// The parameter types of a spelling of the generated table; false when one is unknown in
// this context.
bool SpelledParameters(llvm::StringRef spelling, llvm::LLVMContext& context,
                       llvm::SmallVectorImpl<llvm::Type*>& params) {
  llvm::SmallVector<llvm::StringRef, 4> texts;
  if (!spelling.empty()) spelling.split(texts, ", ");
  for (llvm::StringRef text : texts) {
    llvm::Type* type = SpelledType(text, context);
    if (type == nullptr) return false;
    params.push_back(type);
  }
  return true;
}

// Four lanes of the same element for a three-lane vector; the vector itself otherwise.
llvm::FixedVectorType* Widened(llvm::FixedVectorType* vector) {
  return vector->getNumElements() == 3
             ? llvm::FixedVectorType::get(vector->getElementType(), 4)
             : vector;
}

// How an argument of type `have` becomes a parameter of type `want`; false when it cannot.
bool FixFor(llvm::Type* have, llvm::Type* want, ArgumentFix& fix) {
  fix = ArgumentFix::kKeep;
  if (have == want) return true;
  auto* vector = llvm::dyn_cast<llvm::FixedVectorType>(want);
  if (vector == nullptr) return false;
  const bool three = vector->getNumElements() == 3;
  llvm::FixedVectorType* widened = Widened(vector);
  if (have->isPointerTy()) {
    fix = ArgumentFix::kLoad;
    return have->getPointerElementType() == want;
  }
  if (three && have == widened) {
    fix = ArgumentFix::kNarrow;
    return true;
  }
  fix = three ? ArgumentFix::kBitCastNarrow : ArgumentFix::kBitCast;
  return have->isIntOrIntVectorTy() &&
         have->getPrimitiveSizeInBits() == widened->getPrimitiveSizeInBits();
}

// The three lanes of a name that speaks of three-element vectors (and of no four-element
// one) for a type of four; the type itself otherwise.
llvm::Type* NarrowedForName(llvm::StringRef name, llvm::Type* type) {
  auto* vector = llvm::dyn_cast<llvm::FixedVectorType>(type);
  if (!name.contains("Dv3_") || name.contains("Dv4_") || vector == nullptr ||
      vector->getNumElements() != 4)
    return type;
  return llvm::FixedVectorType::get(vector->getElementType(), 3);
}

struct Redeclaration {
  llvm::Function* function;
  llvm::FunctionType* type;
  llvm::SmallVector<ArgumentFix, 4> fixes;
};

}  // namespace

std::error_code RSBuiltin::DeclareSpelledSignatures() {
  llvm::LLVMContext& context = module_->getContext();
  // What cannot be mapped is reported with a call of the declaration, when it has one.
  auto refuse = [](const llvm::Function& function) {
    for (const llvm::User* user : function.users())
      if (llvm::isa<llvm::CallInst>(user)) return Refuse(*user);
    return Refuse(function);
  };
  llvm::SmallVector<Redeclaration, 8> work;
  for (llvm::Function& function : *module_) {
    llvm::FunctionType* type = function.getFunctionType();
    if (!function.isDeclaration() || function.isIntrinsic() || type->isVarArg()) continue;
    const llvm::StringRef name = function.getName();
    Redeclaration redeclaration{&function, nullptr, {}};
    llvm::SmallVector<llvm::Type*, 4> params;
    if (const char* spelling = OpenCLParameterSpelling(name)) {
      if (!SpelledParameters(spelling, context, params) ||
          params.size() != type->getNumParams())
        return refuse(function);
      for (unsigned i = 0; i != type->getNumParams(); ++i) {
        ArgumentFix fix;
        if (!FixFor(type->getParamType(i), params[i], fix)) return refuse(function);
        redeclaration.fixes.push_back(fix);
      }
    } else {
      // Another declaration keeps its types, three lanes where its name says so.
      for (llvm::Type* param : type->params()) {
        params.push_back(NarrowedForName(name, param));
        redeclaration.fixes.push_back(params.back() == param ? ArgumentFix::kKeep
                                                             : ArgumentFix::kNarrow);
      }
    }
    redeclaration.type =
        llvm::FunctionType::get(NarrowedForName(name, type->getReturnType()), params, false);
    if (redeclaration.type != type) work.push_back(std::move(redeclaration));
  }
  // Every use is checked before anything changes.
  for (const Redeclaration& item : work)
    if (std::error_code ec = CheckCallsFit(*item.function, item.function->getFunctionType()))
      return ec;

  for (const Redeclaration& item : work) {
    llvm::Function* function = item.function;
    llvm::FunctionType* type = item.type;
    llvm::Function* declaration = llvm::Function::Create(
        type, function->getLinkage(), function->getAddressSpace(), "", nullptr);
    module_->getFunctionList().insert(function->getIterator(), declaration);
    CopyFunctionAttributes(*function, *declaration);
    llvm::SmallVector<llvm::CallInst*, 8> calls;
    for (llvm::User* user : function->users()) calls.push_back(llvm::cast<llvm::CallInst>(user));
    for (llvm::CallInst* call : calls) {
      builder_.SetInsertPoint(call);
      llvm::SmallVector<llvm::Value*, 4> args;
      for (unsigned i = 0; i != call->arg_size(); ++i) {
        llvm::Value* arg = call->getArgOperand(i);
        llvm::Type* want = type->getParamType(i);
        switch (item.fixes[i]) {
          case ArgumentFix::kKeep:
            break;
          case ArgumentFix::kBitCast:
            arg = builder_.CreateBitCast(arg, want);
            break;
          case ArgumentFix::kBitCastNarrow:
            arg = builder_.CreateBitCast(arg, Widened(llvm::cast<llvm::FixedVectorType>(want)));
            [[fallthrough]];
          case ArgumentFix::kNarrow:
            arg = builder_.CreateShuffleVector(arg, llvm::ArrayRef<int>{0, 1, 2});
            break;
          case ArgumentFix::kLoad:
            arg = builder_.CreateLoad(want, arg);
            break;
        }
        args.push_back(arg);
      }
      llvm::CallInst* replacement = builder_.CreateCall(declaration, args);
      replacement->setCallingConv(call->getCallingConv());
      replacement->setAttributes(FitAttributes(call->getContext(), call->getAttributes(),
                                               call->getFunctionType(), type));
      llvm::Value* result = replacement;
      if (call->getType() != replacement->getType())
        result = builder_.CreateShuffleVector(replacement, llvm::ArrayRef<int>{0, 1, 2, -1});
      result->takeName(call);
      call->replaceAllUsesWith(result);
      call->eraseFromParent();
    }
    declaration->takeName(function);
    function->eraseFromParent();
  }
  return {};
}

}  // namespace ostrel
