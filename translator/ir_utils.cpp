/*
 * Shared steps for stages that change the types in a module: rebuilding a function with a new
 * parameter list, carrying attributes across a signature change, redirecting calls and uses to
 * values of another type, rebuilding constants whose operands changed type, turning constant
 * expressions that reach chosen globals into instructions, and erasing values only once they are
 * unused. FitAttributes is the common rule for attributes, used by CopyFunctionAttributes and
 * RetargetCall: a return or parameter keeps its attributes only while its type is unchanged.
 * RetypeConstant memoises its results in a map the caller owns, so one map can serve many calls.
 */
#include "ir_utils.h"

#include <functional>
#include <utility>
#include <vector>

#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/STLExtras.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Operator.h>

#include "analyzer.h"

namespace ostrel {

// Returns the block's end when the block is empty or holds only allocas.
llvm::BasicBlock::iterator FirstNonAlloca(llvm::BasicBlock& block) {
  auto it = block.begin();
  while (it != block.end() && llvm::isa<llvm::AllocaInst>(*it)) ++it;
  return it;
}

// Entry j of `kept` names the old argument that becomes new argument j, with type types[j]; for
// example kept {2, 0} makes old argument 2 the first parameter and old argument 0 the second. Any
// failed precondition returns null with nothing changed.
llvm::Function* RebuildFunction(llvm::Function& fn, llvm::ArrayRef<unsigned> kept,
                                llvm::ArrayRef<llvm::Type*> types) {
  // fn is erased below, so every call must already point elsewhere.
  if (kept.size() != types.size() || !fn.use_empty()) return nullptr;
  llvm::SmallVector<bool, 8> isKept(fn.arg_size(), false);
  for (unsigned index : kept) {
    if (index >= fn.arg_size()) return nullptr;
    isKept[index] = true;
  }
  // A dropped argument that is still used would leave those uses pointing into an erased function.
  for (llvm::Argument& arg : fn.args())
    if (!isKept[arg.getArgNo()] && !arg.use_empty()) return nullptr;

  auto* type = llvm::FunctionType::get(fn.getReturnType(), types, fn.isVarArg());
  llvm::Function* rebuilt =
      llvm::Function::Create(type, fn.getLinkage(), fn.getAddressSpace(), "", nullptr);
  // In fn's place, so that the module keeps its order.
  fn.getParent()->getFunctionList().insert(fn.getIterator(), rebuilt);
  // The blocks are moved, not copied; until the loop below, they still use fn's arguments.
  rebuilt->getBasicBlockList().splice(rebuilt->end(), fn.getBasicBlockList());
  // Debug information stays attached to the body it describes.
  rebuilt->copyMetadata(&fn, 0);

  // Attributes are not carried over here; CopyFunctionAttributes or TakeCloneAttributes can add
  // them.
  for (unsigned j = 0; j < kept.size(); ++j) {
    llvm::Argument* from = fn.getArg(kept[j]);
    llvm::Argument* to = rebuilt->getArg(j);
    to->takeName(from);
    if (from->getType() == to->getType() || from->use_empty()) {
      from->replaceAllUsesWith(to);
      continue;
    }
    // When a parameter's type changed, a pointer cast back to the old type, placed after the entry
    // block's allocas, lets the body keep its types: an old i8* argument retyped to float* is used
    // through a float* to i8* bitcast.
    from->replaceAllUsesWith(llvm::CastInst::CreatePointerBitCastOrAddrSpaceCast(
        to, from->getType(), "", &*FirstNonAlloca(rebuilt->getEntryBlock())));
  }
  // Taken before erasing fn, so the new function gets fn's name without a numeric suffix.
  rebuilt->takeName(&fn);
  fn.eraseFromParent();
  return rebuilt;
}

// Function attributes always stay. A parameter keeps its attributes only if it exists in both
// types with the same type: from (i8*, i32) to (float*, i32, i64) keeps those of parameter 1 and
// none for 0 or 2.
llvm::AttributeList FitAttributes(llvm::LLVMContext& context, llvm::AttributeList attributes,
                                  llvm::FunctionType* fromType, llvm::FunctionType* toType) {
  if (fromType == toType) return attributes;
  llvm::AttributeSet returns;
  if (fromType->getReturnType() == toType->getReturnType()) returns = attributes.getRetAttrs();
  llvm::SmallVector<llvm::AttributeSet, 8> params;
  for (unsigned i = 0, e = toType->getNumParams(); i != e; ++i) {
    const bool same = i < fromType->getNumParams() &&
                      fromType->getParamType(i) == toType->getParamType(i);
    params.push_back(same ? attributes.getParamAttrs(i) : llvm::AttributeSet());
  }
  return llvm::AttributeList::get(context, attributes.getFnAttrs(), returns, params);
}

void CopyFunctionAttributes(const llvm::Function& from, llvm::Function& to) {
  // Copies linkage, calling convention and the other properties; the attribute list it copies is
  // then replaced by the fitted one.
  to.copyAttributesFrom(&from);
  to.setAttributes(FitAttributes(to.getContext(), from.getAttributes(), from.getFunctionType(),
                                 to.getFunctionType()));
}

// position maps each argument number of `from` to one of `to` and must stay below to's argument
// count. Parameter attributes move without a type check, and slots of `to` that no argument maps
// to get none.
void TakeCloneAttributes(llvm::Function& to, const llvm::Function& from,
                         llvm::function_ref<unsigned(unsigned)> position) {
  const llvm::AttributeList fresh = to.getAttributes();
  to.copyAttributesFrom(&from);
  to.setAttributes(fresh);
  const llvm::AttributeList attributes = from.getAttributes();
  llvm::SmallVector<llvm::AttributeSet, 16> parameters(to.arg_size());
  for (const llvm::Argument& arg : from.args())
    parameters[position(arg.getArgNo())] = attributes.getParamAttrs(arg.getArgNo());
  to.setAttributes(llvm::AttributeList::get(to.getContext(), attributes.getFnAttrs(),
                                            attributes.getRetAttrs(), parameters));
}

void RetargetCall(llvm::CallBase& call, llvm::Function& callee) {
  // Read before the callee changes, since FitAttributes compares against the old signature.
  llvm::FunctionType* from = call.getFunctionType();
  // The call's type changes in place; its users are not rewritten here.
  if (call.getType() != callee.getReturnType()) call.mutateType(callee.getReturnType());
  call.setCalledFunction(callee.getFunctionType(), &callee);
  call.setAttributes(
      FitAttributes(call.getContext(), call.getAttributes(), from, callee.getFunctionType()));
}

// replaceAllUsesWith needs equal types, so uses are moved one by one when they differ.
void ReplaceUsesAcrossTypes(llvm::Value& from, llvm::Value& to) {
  if (from.getType() == to.getType()) {
    from.replaceAllUsesWith(&to);
    return;
  }
  // Early increment, because each step removes the use from the list being walked.
  for (llvm::Use& use : llvm::make_early_inc_range(from.uses())) {
    if (auto* constant = llvm::dyn_cast<llvm::Constant>(use.getUser());
        constant != nullptr && !llvm::isa<llvm::GlobalValue>(constant)) {
      // A constant cannot have one operand set in place; handleOperandChange rebuilds it and
      // replaces it wherever it is used. Global values, such as a variable whose initialiser holds
      // `from`, take the new operand directly.
      constant->handleOperandChange(&from, &to);
    } else {
      use.set(&to);
    }
  }
}

void ReplaceFunction(llvm::Function& from, llvm::Function& to) {
  // Only calls with `from` as their callee are retargeted; a call that passes `from` as an
  // argument is handled as an ordinary use below.
  for (llvm::Use& use : llvm::make_early_inc_range(from.uses())) {
    auto* call = llvm::dyn_cast<llvm::CallBase>(use.getUser());
    if (call != nullptr && call->isCallee(&use)) RetargetCall(*call, to);
  }
  if (from.use_empty()) return;
  // Remaining uses, such as stores of the function's address, get `to`, cast to from's type when
  // the types differ.
  from.replaceAllUsesWith(from.getType() == to.getType()
                              ? static_cast<llvm::Constant*>(&to)
                              : llvm::ConstantExpr::getBitCast(&to, from.getType()));
}

namespace {

// The element of an aggregate of element type `type`: a null or undefined value of another
// type is made one of `type`.
llvm::Constant* FitElement(llvm::Constant* element, llvm::Type* type) {
  // For example, an i8* null in an aggregate retyped to float* becomes a float* null; any other
  // mismatch returns null, so the caller keeps the old aggregate.
  if (element->getType() == type) return element;
  if (llvm::isa<llvm::ConstantPointerNull>(element) && type->isPointerTy())
    return llvm::Constant::getNullValue(type);
  if (llvm::isa<llvm::UndefValue>(element)) return llvm::UndefValue::get(type);
  return nullptr;
}

// The elements' one type other than that of null or undefined elements; null when they
// have more than one.
llvm::Type* CommonType(llvm::ArrayRef<llvm::Constant*> elements, llvm::Type* fallback) {
  // For example {@a of float*, i8* null, undef} gives float*; only null and undefined elements
  // give the fallback; float* beside i32* gives null.
  llvm::Type* common = nullptr;
  for (llvm::Constant* element : elements) {
    if (llvm::isa<llvm::ConstantPointerNull>(element) || llvm::isa<llvm::UndefValue>(element))
      continue;
    if (common != nullptr && common != element->getType()) return nullptr;
    common = element->getType();
  }
  return common != nullptr ? common : fallback;
}

llvm::Constant* RetypeAggregate(llvm::Constant* aggregate,
                                llvm::SmallVectorImpl<llvm::Constant*>& elements) {
  llvm::Type* type = aggregate->getType();
  // A structure whose element types now differ becomes a literal structure with the same packing,
  // since the named type's elements cannot change.
  if (auto* structType = llvm::dyn_cast<llvm::StructType>(type)) {
    llvm::SmallVector<llvm::Type*, 8> types;
    for (llvm::Constant* element : elements) types.push_back(element->getType());
    if (llvm::makeArrayRef(types) == structType->elements())
      return llvm::ConstantStruct::get(structType, elements);
    return llvm::ConstantStruct::getAnon(aggregate->getContext(), elements,
                                         structType->isPacked());
  }
  llvm::Type* elementType = type->isArrayTy()
                                ? type->getArrayElementType()
                                : llvm::cast<llvm::VectorType>(type)->getElementType();
  llvm::Type* common = CommonType(elements, elementType);
  // On any mismatch the aggregate comes back unchanged, and the caller records that.
  if (common == nullptr) return aggregate;
  for (llvm::Constant*& element : elements) {
    element = FitElement(element, common);
    if (element == nullptr) return aggregate;
  }
  // The array keeps its length with the common element type; a vector takes its type from the
  // elements.
  if (type->isArrayTy())
    return llvm::ConstantArray::get(llvm::ArrayType::get(common, elements.size()), elements);
  return llvm::ConstantVector::get(elements);
}

}  // namespace

llvm::Constant* RetypeConstant(llvm::Constant* constant,
                               llvm::DenseMap<llvm::Constant*, llvm::Constant*>& rebuilt) {
  // Global values and plain data are returned as they are, and they are not recorded in the map.
  if (llvm::isa<llvm::GlobalValue>(constant) ||
      !(llvm::isa<llvm::ConstantExpr>(constant) || llvm::isa<llvm::ConstantAggregate>(constant)))
    return constant;
  // The map makes a constant shared by many users rebuilt once, so all of them get the same
  // result.
  if (auto it = rebuilt.find(constant); it != rebuilt.end()) return it->second;
  llvm::SmallVector<llvm::Constant*, 8> operands;
  bool changed = false;
  for (llvm::Value* operand : constant->operands()) {
    operands.push_back(RetypeConstant(llvm::cast<llvm::Constant>(operand), rebuilt));
    changed |= operands.back() != operand;
  }
  llvm::Constant* result = constant;
  auto* expr = llvm::dyn_cast<llvm::ConstantExpr>(constant);
  if (expr == nullptr) {
    // An aggregate whose elements have other types than its own is rebuilt too.
    llvm::Type* type = constant->getType();
    bool stale = changed;
    for (unsigned i = 0; i < operands.size(); ++i) {
      llvm::Type* expected =
          type->isStructTy()  ? type->getStructElementType(i)
          : type->isArrayTy() ? type->getArrayElementType()
                              : llvm::cast<llvm::VectorType>(type)->getElementType();
      stale |= operands[i]->getType() != expected;
    }
    // An aggregate is rebuilt when an operand changed or an element's type differs from the
    // aggregate's element type.
    if (stale) result = RetypeAggregate(constant, operands);
  } else if (expr->getOpcode() == llvm::Instruction::BitCast && expr->getType()->isPointerTy() &&
             operands[0]->getType()->isPointerTy()) {
    llvm::Type* source = operands[0]->getType();
    llvm::Type* type = expr->getType();
    // A base that moved to another address space moves the cast's result there too, with the same
    // pointee: i8 addrspace(1)* cast to i32* becomes a cast to i32 addrspace(1)*, and a cast to
    // the operand's own type is dropped.
    if (source->getPointerAddressSpace() != type->getPointerAddressSpace()) {
      type = llvm::PointerType::get(type->getPointerElementType(),
                                    source->getPointerAddressSpace());
      changed = true;
    }
    if (changed)
      result = source == type ? operands[0] : llvm::ConstantExpr::getBitCast(operands[0], type);
  } else if (auto* gep = llvm::dyn_cast<llvm::GEPOperator>(expr);
             gep != nullptr && operands[0]->getType()->isPointerTy()) {
    // The source element type is taken from the new base; the rebuilt expression is used only when
    // the old indices still select a type in it, as indices 0, 2 do in both [4 x i8] and [4 x
    // float].
    llvm::Type* pointee = operands[0]->getType()->getPointerElementType();
    llvm::ArrayRef<llvm::Constant*> indices = llvm::makeArrayRef(operands).drop_front();
    llvm::SmallVector<llvm::Value*, 4> indexValues(indices.begin(), indices.end());
    if ((changed || gep->getSourceElementType() != pointee) &&
        llvm::GetElementPtrInst::getIndexedType(pointee, indexValues) != nullptr)
      result = llvm::ConstantExpr::getGetElementPtr(pointee, operands[0], indices,
                                                    gep->isInBounds());
  } else if (changed) {
    // Other expressions keep their opcode and type and only take the new operands.
    result = expr->getWithOperands(operands);
  }
  rebuilt[constant] = result;
  return result;
}

void ExpandConstantExprs(llvm::Function& function,
                         const llvm::SmallPtrSetImpl<llvm::GlobalVariable*>& globals) {
  // Memoised per call; only constant expressions are searched, so a global inside a constant
  // aggregate is not found.
  llvm::DenseMap<const llvm::Constant*, bool> refers;
  std::function<bool(const llvm::Constant*)> refersToGlobals =
      [&](const llvm::Constant* constant) -> bool {
    if (auto* global = llvm::dyn_cast<llvm::GlobalVariable>(constant))
      return globals.count(const_cast<llvm::GlobalVariable*>(global)) != 0;
    if (!llvm::isa<llvm::ConstantExpr>(constant)) return false;
    if (auto it = refers.find(constant); it != refers.end()) return it->second;
    bool result = false;
    for (const llvm::Value* operand : constant->operands())
      result = result || refersToGlobals(llvm::cast<llvm::Constant>(operand));
    refers[constant] = result;
    return result;
  };
  std::function<llvm::Instruction*(llvm::ConstantExpr*, llvm::Instruction*)> expand =
      [&](llvm::ConstantExpr* expr, llvm::Instruction* before) {
        // The new instruction goes before `before`; nested expressions that reach the globals are
        // expanded recursively before it, so each operand is defined ahead of its user, while the
        // others stay constants.
        llvm::Instruction* inst = expr->getAsInstruction(before);
        for (llvm::Use& operand : inst->operands())
          if (auto* inner = llvm::dyn_cast<llvm::ConstantExpr>(operand.get());
              inner != nullptr && refersToGlobals(inner))
            operand.set(expand(inner, inst));
        return inst;
      };
  // Collected first, because expanding inserts new instructions into the blocks being walked.
  std::vector<llvm::Instruction*> insts;
  for (llvm::BasicBlock& block : function)
    for (llvm::Instruction& inst : block) insts.push_back(&inst);
  for (llvm::Instruction* inst : insts) {
    auto* phi = llvm::dyn_cast<llvm::PHINode>(inst);
    // A phi node takes one value per incoming block, even when the block comes twice.
    llvm::DenseMap<std::pair<llvm::BasicBlock*, llvm::Constant*>, llvm::Value*> perBlock;
    for (unsigned i = 0; i < inst->getNumOperands(); ++i) {
      auto* expr = llvm::dyn_cast<llvm::ConstantExpr>(inst->getOperand(i));
      if (expr == nullptr || !refersToGlobals(expr)) continue;
      if (phi == nullptr) {
        inst->setOperand(i, expand(expr, inst));
        continue;
      }
      // Nothing can go between phi nodes, so the instructions go before the incoming block's
      // terminator, where the value leaves that block.
      llvm::BasicBlock* incoming = phi->getIncomingBlock(i);
      // A switch with two cases to one block lists that block twice, and a phi must take the same
      // value both times, so one expansion per block and expression is reused.
      llvm::Value*& value = perBlock[{incoming, expr}];
      if (value == nullptr) value = expand(expr, incoming->getTerminator());
      inst->setOperand(i, value);
    }
  }
}

std::error_code EraseChecked(llvm::Instruction& inst, TranslationError code) {
  // A used instruction is kept and shown, and `code` returned; success is the empty error code.
  if (!inst.use_empty()) {
    ShowErrorMsg(inst);
    return code;
  }
  inst.eraseFromParent();
  return {};
}

std::error_code EraseChecked(llvm::GlobalValue& global, TranslationError code) {
  // Unused constant expressions over the global would otherwise still count as uses.
  global.removeDeadConstantUsers();
  if (!global.use_empty()) {
    ShowErrorMsg(global);
    return code;
  }
  global.eraseFromParent();
  return {};
}

// Removes readonly, readnone, inreg and nest from every parameter of every function in the module
// and reports whether any was present; attributes at call sites are left as they are.
bool RemoveUnsupportedParameterAttributes(llvm::Module& module) {
  bool removed = false;
  for (llvm::Function& function : module) {
    for (unsigned i = 0, e = function.arg_size(); i != e; ++i) {
      for (llvm::Attribute::AttrKind kind :
           {llvm::Attribute::ReadOnly, llvm::Attribute::ReadNone, llvm::Attribute::InReg,
            llvm::Attribute::Nest}) {
        if (!function.hasParamAttribute(i, kind)) continue;
        function.removeParamAttr(i, kind);
        removed = true;
      }
    }
  }
  return removed;
}

}  // namespace ostrel
