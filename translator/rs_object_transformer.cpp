/*
 * Finds the input's handle structure by name prefix and by a layout that matches the input ABI,
 * then rewrites the module so that built-in calls take the handle global itself instead of a
 * loaded copy or a temporary filled by memcpy. The handle type is looked up once and cached by
 * HandleType. That lookup must happen before ReshapeHandleGlobals clears the type's name, or it
 * finds nothing. ReshapeHandleGlobals records its new globals in reshapedGlobals_. IsHandleGlobal
 * reads that set, and RetypeBuiltinHandleParameters relies on it to re-declare built-ins whose
 * parameter types no longer match the arguments.
 */
#include "rs_object_transformer.h"

#include <llvm/ADT/MapVector.h>
#include <llvm/ADT/STLExtras.h>
#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/ADT/Triple.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Operator.h>
#include <llvm/IR/TypeFinder.h>

#include "analyzer.h"
#include "ir_builder.h"
#include "ir_utils.h"

namespace ostrel {

bool InputIs64Bit(const llvm::Module& module) {
  return llvm::Triple(module.getTargetTriple()).isArch64Bit();
}

llvm::StringRef BuiltinKey(llvm::StringRef name) {
  return name.size() < 4 ? llvm::StringRef() : name.drop_front(4);
}

// The ABI is fixed here from the triple the module has at construction. Every later layout check
// and the 32/64-bit branch in ReplaceHandleBitCast use this value, not the module's current
// triple.
RSObjectTransformer::RSObjectTransformer(IRBuilder& builder, llvm::Module& module,
                                         const Kind& kind)
    : builder_(builder), module_(module), kind_(kind), inputIs64Bit_(InputIs64Bit(module)) {}

// StructType::get returns uniqued literal structs, so calls with the same packed flag give the
// same type object.
llvm::StructType* RSObjectTransformer::CreateOriginalHandleType(bool packed) const {
  llvm::LLVMContext& context = builder_.getContext();
  if (inputIs64Bit_) {
    llvm::Type* pointer = llvm::Type::getInt64PtrTy(context, 0);
    return llvm::StructType::get(context, {pointer, pointer, pointer, pointer}, packed);
  }
  return llvm::StructType::get(context, {llvm::Type::getInt32PtrTy(context, 0)}, packed);
}

std::error_code RSObjectTransformer::FindInputHandleType(llvm::StructType*& type,
                                                         bool report) const {
  // The result is reset first, so a caller sees null when no candidate matches, which is not an
  // error.
  type = nullptr;
  llvm::TypeFinder finder;
  // onlyNamed limits the search to identified structs, since literal ones have no name to test
  // against the prefix.
  finder.run(module_, /*onlyNamed=*/true);
  // Both forms are tried because isLayoutIdentical also compares packedness. For example, a named
  // struct of one i32 pointer matches on a 32-bit input whether it was declared packed or not.
  llvm::StructType* literals[] = {CreateOriginalHandleType(true),
                                  CreateOriginalHandleType(false)};
  for (llvm::StructType* candidate : finder) {
    if (!candidate->getName().startswith(kind_.typePrefix)) continue;
    if (!candidate->isLayoutIdentical(literals[0]) && !candidate->isLayoutIdentical(literals[1]))
      continue;
    // With report off, the first match is kept and later ones are ignored, so HandleType never
    // fails. With report on, a second match ends the search.
    if (type == nullptr) {
      type = candidate;
    } else if (report) {
      ShowErrorMsg(*candidate);
      return kind_.ambiguousCode;
    }
  }
  return {};
}

llvm::StructType* RSObjectTransformer::HandleType() {
  // The flag, not a null check, marks the lookup as done, so an input without a handle type is not
  // searched again.
  if (!handleTypeKnown_) {
    FindInputHandleType(handleType_, /*report=*/false);
    handleTypeKnown_ = true;
  }
  return handleType_;
}

llvm::GlobalVariable* RSObjectTransformer::GetGlobalVariableInUse(const llvm::Use& use) {
  llvm::StructType* handleType = HandleType();
  // seen ends the walk with null if a value repeats, instead of looping.
  llvm::SmallPtrSet<const llvm::Value*, 8> seen;
  for (llvm::Value* value = use.get(); value != nullptr && seen.insert(value).second;) {
    // The first global reached decides the result. A global of any other value type yields null
    // rather than walking further.
    if (auto* global = llvm::dyn_cast<llvm::GlobalVariable>(value))
      return handleType != nullptr && global->getValueType() == handleType ? global : nullptr;
    // A load steps to the address it reads, for example the handle loaded by value from the global
    // on a 32-bit input.
    if (auto* load = llvm::dyn_cast<llvm::LoadInst>(value)) {
      value = load->getPointerOperand();
    } else if (llvm::isa<llvm::BitCastOperator>(value) ||
               llvm::isa<llvm::AddrSpaceCastOperator>(value)) {
      value = llvm::cast<llvm::Operator>(value)->getOperand(0);
    } else if (auto* gep = llvm::dyn_cast<llvm::GEPOperator>(value);
               gep != nullptr && gep->hasAllZeroIndices()) {
      // Only an all-zero GEP is looked through, since it addresses the start of the global. A
      // nonzero index picks an element of a handle array, which ends in null.
      value = gep->getPointerOperand();
    } else {
      // Anything else, such as a parameter, phi, select or call, ends the walk without a global.
      return nullptr;
    }
  }
  return nullptr;
}

std::error_code RSObjectTransformer::ReplaceHandleBitCast(llvm::Function* fn, unsigned k) {
  // Instructions the calls no longer need, erased once every call is rewritten: memcpy
  // calls, then the casts that fed them, then the argument values.
  llvm::SetVector<llvm::Instruction*> copies, casts, arguments;
  llvm::SmallVector<llvm::Use*, 8> uses;
  for (llvm::Use& use : fn->uses()) uses.push_back(&use);
  for (llvm::Use* use : uses) {
    auto* call = llvm::dyn_cast<llvm::CallInst>(use->getUser());
    // Every use must be a direct call with at least k+1 arguments. Otherwise the rewrite stops
    // with the missing code, and calls already rewritten stay rewritten.
    if (call == nullptr || !call->isCallee(use) || call->arg_size() <= k) {
      ShowErrorMsg(*use->getUser());
      return kind_.missingCode;
    }
    llvm::Value* argument = call->getArgOperand(k);
    auto* argumentInst = llvm::dyn_cast<llvm::Instruction>(argument);
    // A constant or other non-instruction argument cannot be the temporary or load being traced,
    // so it is reported.
    if (argumentInst == nullptr) {
      ShowErrorMsg(*argument);
      return kind_.missingCode;
    }
    arguments.insert(argumentInst);
    llvm::GlobalVariable* global = nullptr;
    // On a 32-bit input the argument is the loaded handle, so its use leads straight back to the
    // global.
    if (!inputIs64Bit_) {
      global = GetGlobalVariableInUse(call->getArgOperandUse(k));
      if (global == nullptr) {
        ShowErrorMsg(*argument);
        return kind_.missingCode;
      }
    } else {
      // The handle is a temporary that a memcpy through a cast fills from the global.
      bool castFound = false;
      // Every live bitcast of the temporary must feed a memcpy from a handle global. With several
      // live casts, the call receives the global found last.
      for (llvm::User* user : argument->users()) {
        auto* cast = llvm::dyn_cast<llvm::BitCastInst>(user);
        if (cast == nullptr) continue;
        if (cast->use_empty()) {  // left over from the lifetime markers removed earlier
          casts.insert(cast);
          continue;
        }
        castFound = true;
        llvm::MemCpyInst* copy = nullptr;
        for (llvm::User* castUser : cast->users()) {
          copy = llvm::dyn_cast<llvm::MemCpyInst>(castUser);
          if (copy != nullptr) break;
        }
        // A cast with users but no memcpy among them returns the missing code without printing
        // anything.
        if (copy == nullptr) return kind_.missingCode;
        // Operand 1 of memcpy is its source, which is the handle global, possibly behind a cast.
        global = GetGlobalVariableInUse(copy->getArgOperandUse(1));
        if (global == nullptr) {
          ShowErrorMsg(*copy);
          return kind_.missingCode;
        }
        casts.insert(cast);
        copies.insert(copy);
      }
      // A temporary with no live bitcast has no memcpy to trace.
      if (!castFound) return kind_.missingCode;
    }
    // Every argument slot holding this value is redirected, not only slot k.
    for (llvm::Use& arg : call->args())
      if (arg.get() == argument) arg.set(global);
  }
  // The order of the groups matters. A memcpy uses its cast and the cast uses the temporary, so
  // each group becomes use-free only after the one before it is erased. Anything still used
  // elsewhere stays.
  for (auto* group : {&copies, &casts, &arguments})
    for (llvm::Instruction* inst : *group)
      if (inst->use_empty()) inst->eraseFromParent();
  return {};
}

std::error_code RSObjectTransformer::ReshapeHandleGlobals(
    llvm::function_ref<llvm::Type*()> makeType) {
  llvm::StructType* found = nullptr;
  // Reporting is on here, so two matching structures stop the reshape before anything changes.
  if (std::error_code ec = FindInputHandleType(found, /*report=*/true)) return ec;
  if (found == nullptr) return {};
  // After this the old structure fails the prefix test, so a later FindInputHandleType finds
  // nothing.
  found->setName("");
  llvm::Type* newType = makeType();
  // The early-increment range allows old to be erased inside the loop.
  for (llvm::GlobalVariable& old : llvm::make_early_inc_range(module_.globals())) {
    // Only address-space-0 globals of exactly the found type are replaced. Arrays of handles and
    // globals in other address spaces are left alone.
    if (old.getValueType() != found || old.getAddressSpace() != 0) continue;
    // The new global is created nameless, next to old, so takeName can give it the exact name
    // instead of a suffixed one.
    auto* global = new llvm::GlobalVariable(
        module_, newType, old.isConstant(), old.getLinkage(), /*Initializer=*/nullptr, "",
        &old, llvm::GlobalValue::NotThreadLocal, 0);
    // The old initializer is not carried over: each new global starts as zero of the new type, for
    // example 0 for the sampler's i32.
    global->setInitializer(llvm::Constant::getNullValue(newType));
    global->copyAttributesFrom(&old);
    ReplaceUsesAcrossTypes(old, *global);
    global->takeName(&old);
    old.eraseFromParent();
    reshapedGlobals_.insert(global);
  }
  return {};
}

bool RSObjectTransformer::IsHandleGlobal(const llvm::GlobalVariable& global) const {
  // The const_cast is needed only because the set stores non-const pointers; count does not modify
  // anything.
  return reshapedGlobals_.count(const_cast<llvm::GlobalVariable*>(&global)) != 0;
}

std::error_code RSObjectTransformer::RetypeBuiltinHandleParameters() {
  // Per callee, the parameter types its calls now need, in module order of the callees.
  llvm::MapVector<llvm::Function*, llvm::SmallVector<llvm::Type*, 8>> retyped;
  for (llvm::Function& function : module_) {
    for (llvm::BasicBlock& block : function) {
      for (llvm::Instruction& inst : block) {
        auto* call = llvm::dyn_cast<llvm::CallInst>(&inst);
        llvm::Function* callee = call != nullptr ? call->getCalledFunction() : nullptr;
        if (callee == nullptr) continue;
        // Only positions present in both the call and the callee are checked, so extra variadic
        // arguments are skipped.
        for (unsigned i = 0; i < call->arg_size() && i < callee->arg_size(); ++i) {
          auto* global = llvm::dyn_cast<llvm::GlobalVariable>(call->getArgOperand(i));
          llvm::Type* type = call->getArgOperand(i)->getType();
          if (global == nullptr || !IsHandleGlobal(*global) ||
              type == callee->getArg(i)->getType())
            continue;
          // The first mismatch for a callee seeds its list with the declared types, so unaffected
          // positions keep theirs.
          auto& types = retyped[callee];
          if (types.empty()) types.assign(callee->getFunctionType()->param_begin(),
                                          callee->getFunctionType()->param_end());
          // A script function's body would have to change with its parameter, and two calls
          // that pass different objects at one position cannot both agree.
          if (!callee->isDeclaration() ||
              (types[i] != callee->getArg(i)->getType() && types[i] != type)) {
            ShowErrorMsg(*call);
            return kind_.missingCode;
          }
          // For example, two calls passing globals of the same type at position 1 both agree, and
          // the second leaves types[1] as it is.
          types[i] = type;
        }
      }
    }
  }
  // Each callee is replaced by a declaration of the new type, inserted at the old one's place to
  // keep module order.
  for (auto& [callee, types] : retyped) {
    auto* type = llvm::FunctionType::get(callee->getReturnType(), types, callee->isVarArg());
    llvm::Function* replacement = llvm::Function::Create(type, callee->getLinkage(),
                                                         callee->getAddressSpace(), "");
    module_.getFunctionList().insert(callee->getIterator(), replacement);
    CopyFunctionAttributes(*callee, *replacement);
    ReplaceFunction(*callee, *replacement);
    // The name moves only now, since two functions in a module cannot share one name.
    replacement->takeName(callee);
    callee->eraseFromParent();
  }
  return {};
}

}  // namespace ostrel
