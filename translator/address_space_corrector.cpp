/*
 * Propagates pointer address spaces through a module's script functions by rebuilding every
 * instruction whose pointer types no longer match its operands. FixAddressSpace first retypes
 * constant expressions, then queues each defined function that is not a built-in. Each function
 * taken from the queue gets visitor passes (RunPasses) until no visit reports a type change, and
 * then RetypeReturn may remake it with a new return type and queue its callers again. A call whose
 * argument types differ from its callee's parameters is redirected to a clone from CloneFor, which
 * is cached per callee and argument types and queued as well. Replaced instructions are erased
 * only after each whole pass, through pendingErase_, so the iteration over blocks stays valid.
 */
#include "address_space_corrector.h"

#include <llvm/ADT/STLExtras.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/Module.h>
#include <llvm/Transforms/Utils/Cloning.h>
#include <llvm/Transforms/Utils/ValueMapper.h>

#include "analyzer.h"
#include "ir_builder.h"
#include "ir_checks.h"
#include "ir_utils.h"
#include "rs_builtin_analyzer.h"
#include "translation_error.h"

namespace ostrel {
namespace {

// Sums the block sizes. The result bounds both the passes and the rounds allowed for a function,
// and sizes the clone map.
size_t InstructionCount(const llvm::Function& function) {
  size_t count = 0;
  for (const llvm::BasicBlock& block : function) count += block.size();
  return count;
}

// Every caller passes two pointer types.
bool SameAddressSpace(llvm::Type* a, llvm::Type* b) {
  return a->getPointerAddressSpace() == b->getPointerAddressSpace();
}

// True when cloning `function` needs no more than copies of its blocks and instructions
// with their operands mapped: no metadata (debug locations included), no metadata
// operands, no block whose address is taken, no personality, prefix or prologue data.
bool ClonesPlainly(const llvm::Function& function) {
  // ClonePlainly copies none of these, so any one of them sends CloneFor to CloneFunctionInto
  // instead.
  if (function.hasMetadata() || function.hasPersonalityFn() || function.hasPrefixData() ||
      function.hasPrologueData())
    return false;
  for (const llvm::BasicBlock& block : function) {
    // A blockaddress constant would still name the callee's block, because ClonePlainly remaps
    // only the operands it finds in its map.
    if (block.hasAddressTaken()) return false;
    for (const llvm::Instruction& inst : block) {
      if (inst.hasMetadata()) return false;
      // Metadata operands, as in debug intrinsics, are never entries of the plain map and would be
      // left pointing at the callee.
      for (const llvm::Value* operand : inst.operands())
        if (llvm::isa<llvm::MetadataAsValue>(operand)) return false;
    }
  }
  return true;
}

// The body and attributes of `from` copied into the empty `to`, whose arguments stand for
// those of `from` in `map`: the result of CloneFunctionInto with global changes, for a
// function that ClonesPlainly, without its value handles and mapper. Names are given and
// operands set in the same order, so the clone's names and the use lists come out alike.
void ClonePlainly(llvm::Function& to, const llvm::Function& from,
                  llvm::DenseMap<const llvm::Value*, llvm::Value*>& map) {
  // For an argument number of `from`, the callback gives the number of the argument it maps to; in
  // CloneFor each argument maps to the one with the same number.
  TakeCloneAttributes(to, from, [&](unsigned argNo) {
    return llvm::cast<llvm::Argument>(map.lookup(from.getArg(argNo)))->getArgNo();
  });
  for (const llvm::BasicBlock& block : from) {
    // Blocks are appended in source order, so the entry block stays first.
    llvm::BasicBlock* copy = llvm::BasicBlock::Create(block.getContext(), "", &to);
    if (block.hasName()) copy->setName(block.getName());
    for (const llvm::Instruction& inst : block) {
      // The copy's operands still refer to `from`. They are remapped in the second loop, after
      // every block and instruction has an entry, because an operand may name a later block or
      // instruction.
      llvm::Instruction* instCopy = inst.clone();
      if (inst.hasName()) instCopy->setName(inst.getName());
      copy->getInstList().push_back(instCopy);
      map[&inst] = instCopy;
    }
    map[&block] = copy;
  }
  // Every operand is set again, mapped or not, as the mapper does.
  for (llvm::BasicBlock& block : to) {
    for (llvm::Instruction& inst : block) {
      for (llvm::Use& operand : inst.operands()) {
        // lookup returns null for values without an entry, such as constants, globals and
        // functions, which therefore stay as they are.
        llvm::Value* mapped = map.lookup(operand.get());
        operand.set(mapped != nullptr ? mapped : operand.get());
      }
      // Phi incoming blocks are not among the operands, so they are remapped separately; a block
      // with no entry keeps its old value.
      if (auto* phi = llvm::dyn_cast<llvm::PHINode>(&inst))
        for (unsigned i = 0; i < phi->getNumIncomingValues(); ++i)
          if (auto* incoming =
                  llvm::cast_or_null<llvm::BasicBlock>(map.lookup(phi->getIncomingBlock(i))))
            phi->setIncomingBlock(i, incoming);
    }
  }
}

}  // namespace

// The slot recorded is the index the function is about to take in order_.
bool AddressSpaceCorrector::FunctionQueue::insert(llvm::Function* function) {
  if (!slots_.try_emplace(function, order_.size()).second) return false;
  order_.push_back(function);
  return true;
}

bool AddressSpaceCorrector::FunctionQueue::remove(llvm::Function* function) {
  auto it = slots_.find(function);
  if (it == slots_.end()) return false;
  // The entry is blanked rather than erased, so every other recorded index stays valid; take_front
  // skips the blank.
  order_[it->second] = nullptr;
  slots_.erase(it);
  return true;
}

llvm::Function* AddressSpaceCorrector::FunctionQueue::take_front() {
  while (order_[head_] == nullptr) ++head_;
  llvm::Function* function = order_[head_++];
  // Dropping the slot lets the function be queued again later, at the back.
  slots_.erase(function);
  return function;
}

AddressSpaceCorrector::AddressSpaceCorrector(IRBuilder& builder, llvm::Module& module)
    : builder_(builder), module_(module) {}

std::error_code AddressSpaceCorrector::FixAddressSpace() {
  // Constant bit casts are retyped for the whole module once, before any function is visited.
  FixBitCastConstants();
  // Clones and remade functions join the queue later, through CloneFor and RetypeReturn.
  for (llvm::Function& function : module_)
    if (!function.isDeclaration() && !RSBuiltinAnalyzer::IsRSBuiltin(function))
      worklist_.insert(&function);
  while (!worklist_.empty()) {
    llvm::Function* function = worklist_.take_front();
    // Each round follows a change of a callee's return type: a function has fewer of those
    // than instructions.
    if (++rounds_[function] > InstructionCount(*function) + 1) {
      ShowErrorMsg(*function);
      return TranslationError::kFailedToTransformRSFunction;
    }
    if (std::error_code ec = RunPasses(*function)) return ec;
    RetypeReturn(*function);
  }
  return CheckTypedPointers(module_, TranslationError::kFailedToTransformRSFunction);
}

void AddressSpaceCorrector::FixBitCastConstants() {
  // Each constant is rebuilt once, bottom-up; nothing is replaced in place, so no constant
  // that is still to be looked at goes away.
  llvm::DenseMap<llvm::Constant*, llvm::Constant*> rebuilt;
  for (llvm::Function& function : module_) {
    if (RSBuiltinAnalyzer::IsRSBuiltin(function)) continue;
    for (llvm::BasicBlock& block : function)
      for (llvm::Instruction& inst : block)
        for (llvm::Use& operand : inst.operands())
          if (auto* constant = llvm::dyn_cast<llvm::Constant>(operand.get()))
            if (llvm::Constant* replacement = RetypeConstant(constant, rebuilt);
                replacement != constant)
              operand.set(replacement);
  }
}

std::error_code AddressSpaceCorrector::RunPasses(llvm::Function& function) {
  // A 5-instruction function may run passes 0 to 5 and fails when pass 6 would start.
  const size_t limit = InstructionCount(function) + 1;
  for (size_t pass = 0;; ++pass) {
    if (pass == limit) {
      ShowErrorMsg(function);
      return TranslationError::kFailedToTransformRSFunction;
    }
    bool again = false;
    for (llvm::BasicBlock& block : function)
      for (llvm::Instruction& inst : llvm::make_early_inc_range(block)) again |= visit(inst);
    // References are dropped from all pending instructions first, so erasing one that another
    // pending instruction still uses meets no live use.
    for (llvm::Instruction* inst : pendingErase_) inst->dropAllReferences();
    for (llvm::Instruction* inst : pendingErase_) inst->eraseFromParent();
    pendingErase_.clear();
    // A failed visit still lets the pass finish and its erasures happen before the correction
    // ends.
    if (failed_) return TranslationError::kFailedToTransformRSFunction;
    // Fixes made in place, such as a retyped null in a store or compare, return false and ask for
    // no further pass.
    if (!again) return {};
  }
}

void AddressSpaceCorrector::Replace(llvm::Instruction& old, llvm::Value* replacement) {
  // Uses are redirected even though the replacement's type differs; `old` stays in its block until
  // RunPasses erases it.
  ReplaceUsesAcrossTypes(old, *replacement);
  pendingErase_.push_back(&old);
}

bool AddressSpaceCorrector::visitLoadInst(llvm::LoadInst& load) {
  // `type` is what the loaded pointer actually points to; the load is rebuilt only when it and the
  // declared result are both pointers that differ.
  llvm::Type* type = load.getPointerOperandType()->getPointerElementType();
  if (!load.getType()->isPointerTy() || !type->isPointerTy() || type == load.getType())
    return false;
  builder_.SetInsertPoint(&load);
  Replace(load, builder_.CreateAlignedLoad(type, load.getPointerOperand(), load.getAlign(),
                                           load.isVolatile()));
  return true;
}

// A local pointer variable takes the space of the pointers stored into it; a null or
// undefined pointer stored takes the variable's type.
bool AddressSpaceCorrector::visitStoreInst(llvm::StoreInst& store) {
  llvm::Value* value = store.getValueOperand();
  llvm::Type* pointee = store.getPointerOperandType()->getPointerElementType();
  if (value->getType() == pointee || !value->getType()->isPointerTy() || !pointee->isPointerTy())
    return false;
  // The stored value is replaced in place; no other value changes type, so no further pass is
  // requested.
  if (llvm::isa<llvm::ConstantPointerNull>(value) || llvm::isa<llvm::UndefValue>(value)) {
    store.setOperand(0, llvm::isa<llvm::UndefValue>(value)
                            ? llvm::UndefValue::get(pointee)
                            : llvm::Constant::getNullValue(pointee));
    return false;
  }
  auto* local = llvm::dyn_cast<llvm::AllocaInst>(store.getPointerOperand());
  // Only a direct alloca whose allocated type is still the declared pointee is retyped; stores
  // through any other pointer stay as they are.
  if (local == nullptr || local->getAllocatedType() != pointee) return false;
  builder_.SetInsertPoint(local);
  // The new variable holds pointers of the stored value's type. Loads from it then differ from
  // their pointee and are rebuilt by visitLoadInst in the next pass, hence true.
  llvm::AllocaInst* retyped = builder_.CreateAlloca(value->getType(), local->getArraySize());
  retyped->setAlignment(local->getAlign());
  Replace(*local, retyped);
  return true;
}

bool AddressSpaceCorrector::visitGetElementPtrInst(llvm::GetElementPtrInst& gep) {
  auto* baseType = llvm::dyn_cast<llvm::PointerType>(gep.getPointerOperandType());
  if (baseType == nullptr || !gep.getType()->isPointerTy()) return false;
  llvm::Type* pointee = baseType->getPointerElementType();
  // The GEP is already right when its source element type is the base's pointee and its result
  // lies in the base's space.
  if (gep.getSourceElementType() == pointee && SameAddressSpace(gep.getType(), baseType))
    return false;
  llvm::SmallVector<llvm::Value*, 4> indices(gep.indices());
  // getIndexedType returns null when the indices do not walk through `pointee`; such a GEP cannot
  // be rebuilt, and the correction fails once this pass ends.
  if (llvm::GetElementPtrInst::getIndexedType(pointee, indices) == nullptr) {
    ShowErrorMsg(gep);
    failed_ = true;
    return false;
  }
  builder_.SetInsertPoint(&gep);
  // The rebuilt GEP is always created inbounds.
  llvm::Value* rebuilt = builder_.CreateInBoundsGEP(pointee, gep.getPointerOperand(), indices);
  // Only a change of result type asks for another pass; a rebuild that fixes only the source
  // element type does not.
  const bool typeChanged = rebuilt->getType() != gep.getType();
  Replace(gep, rebuilt);
  return typeChanged;
}

bool AddressSpaceCorrector::visitBitCastInst(llvm::BitCastInst& cast) {
  llvm::Type* source = cast.getSrcTy();
  llvm::Type* target = cast.getDestTy();
  if (!source->isPointerTy() || !target->isPointerTy() || SameAddressSpace(source, target))
    return false;
  // The target element type is kept in the source's space: an i8 addrspace(1)* cast to float*
  // becomes a cast to float addrspace(1)*.
  llvm::Type* type = llvm::PointerType::get(target->getPointerElementType(),
                                            source->getPointerAddressSpace());
  builder_.SetInsertPoint(&cast);
  // When the source already has that type, the cast vanishes and its operand takes its uses.
  Replace(cast, source == type ? cast.getOperand(0)
                               : builder_.CreatePointerCast(cast.getOperand(0), type));
  return true;
}

bool AddressSpaceCorrector::visitPHINode(llvm::PHINode& phi) {
  if (!phi.getType()->isPointerTy() || phi.getNumIncomingValues() == 0) return false;
  // The phi takes the type of its incoming values, and only when they all have the same one.
  llvm::Type* type = phi.getIncomingValue(0)->getType();
  for (llvm::Value* incoming : phi.incoming_values())
    if (incoming->getType() != type) return false;  // spaces that disagree stay as they are
  if (type == phi.getType()) return false;
  builder_.SetInsertPoint(&phi);
  llvm::PHINode* rebuilt = builder_.CreatePHI(type, phi.getNumIncomingValues());
  for (unsigned i = 0; i < phi.getNumIncomingValues(); ++i)
    rebuilt->addIncoming(phi.getIncomingValue(i), phi.getIncomingBlock(i));
  Replace(phi, rebuilt);
  return true;
}

bool AddressSpaceCorrector::visitSelectInst(llvm::SelectInst& select) {
  llvm::Type* type = select.getTrueValue()->getType();
  // Rebuilt only when both arms share one pointer type that differs from the select's;
  // CreateSelect takes its result type from the arms.
  if (!select.getType()->isPointerTy() || type != select.getFalseValue()->getType() ||
      type == select.getType())
    return false;
  builder_.SetInsertPoint(&select);
  Replace(select, builder_.CreateSelect(select.getCondition(), select.getTrueValue(),
                                        select.getFalseValue()));
  return true;
}

// The intrinsic is called again with its current operands, which picks the declaration of
// their pointer types.
// A null pointer compared with a pointer of another space takes that pointer's type.
bool AddressSpaceCorrector::visitICmpInst(llvm::ICmpInst& compare) {
  llvm::Type* left = compare.getOperand(0)->getType();
  llvm::Type* right = compare.getOperand(1)->getType();
  // A pair of the same type needs nothing; a pair where neither operand is null is left as it is.
  if (!left->isPointerTy() || left == right) return false;
  if (llvm::isa<llvm::ConstantPointerNull>(compare.getOperand(1)))
    compare.setOperand(1, llvm::Constant::getNullValue(left));
  else if (llvm::isa<llvm::ConstantPointerNull>(compare.getOperand(0)))
    compare.setOperand(0, llvm::Constant::getNullValue(right));
  // Only operands change, and an icmp yields i1 whatever its operands, so no further pass is
  // needed.
  return false;
}

bool AddressSpaceCorrector::visitMemIntrinsic(llvm::MemIntrinsic& intrinsic) {
  llvm::FunctionType* type = intrinsic.getFunctionType();
  bool stale = false;
  // An intrinsic is stale when any argument's type differs from its declaration's parameter, e.g.
  // a destination moved to space 1 while the declaration takes a space 0 pointer.
  for (unsigned i = 0; i < intrinsic.arg_size(); ++i)
    stale |= intrinsic.getArgOperand(i)->getType() != type->getParamType(i);
  if (!stale) return false;
  builder_.SetInsertPoint(&intrinsic);
  llvm::CallInst* rebuilt = nullptr;
  // Each kind gets its own builder call; an intrinsic that is neither a memset nor a memcpy is
  // cast as a memmove.
  if (auto* set = llvm::dyn_cast<llvm::MemSetInst>(&intrinsic)) {
    rebuilt = builder_.CreateMemSet(set->getRawDest(), set->getValue(), set->getLength(),
                                    set->getDestAlign());
  } else if (auto* copy = llvm::dyn_cast<llvm::MemCpyInst>(&intrinsic)) {
    rebuilt = builder_.CreateMemCpy(copy->getRawDest(), copy->getDestAlign(),
                                    copy->getRawSource(), copy->getSourceAlign(),
                                    copy->getLength());
  } else {
    auto* move = llvm::cast<llvm::MemMoveInst>(&intrinsic);
    rebuilt = builder_.CreateMemMove(move->getRawDest(), move->getDestAlign(),
                                     move->getRawSource(), move->getSourceAlign(),
                                     move->getLength());
  }
  Replace(intrinsic, rebuilt);
  // These intrinsics return void, so no user changes type and no extra pass is asked for.
  return false;
}

bool AddressSpaceCorrector::visitCallInst(llvm::CallInst& call) {
  llvm::Function* callee = call.getCalledFunction();
  // Indirect calls are left as they are.
  if (callee == nullptr) return false;
  // After RetypeReturn the call may still carry the old function type; it takes the callee's
  // return type, and setCalledFunction takes the callee's function type.
  if (call.getFunctionType() != callee->getFunctionType()) {  // a callee of another type
    call.mutateType(callee->getReturnType());
    call.setCalledFunction(callee);
  }
  // Built-ins keep their declarations until they are lowered.
  if (callee->isDeclaration() || RSBuiltinAnalyzer::IsRSBuiltin(*callee) ||
      call.arg_size() != callee->arg_size())
    return false;
  std::vector<llvm::Type*> types;
  for (const llvm::Use& arg : call.args()) types.push_back(arg->getType());
  // When the arguments already match the parameters, no clone is needed.
  if (llvm::makeArrayRef(types) == callee->getFunctionType()->params()) return false;
  // Repeated calls with the same callee and argument types share one clone.
  llvm::Function* clone = CloneFor(*callee, types);
  builder_.SetInsertPoint(&call);
  llvm::SmallVector<llvm::Value*, 8> args(call.args());
  llvm::CallInst* rebuilt = builder_.CreateCall(clone, args);
  rebuilt->setCallingConv(call.getCallingConv());
  rebuilt->setTailCallKind(call.getTailCallKind());
  // Attributes are fitted from the old call's function type to the clone's, as CloneFor does for
  // the clone itself.
  rebuilt->setAttributes(FitAttributes(call.getContext(), call.getAttributes(),
                                       call.getFunctionType(), clone->getFunctionType()));
  Replace(call, rebuilt);
  return true;
}

llvm::Function* AddressSpaceCorrector::CloneFor(llvm::Function& callee,
                                               const std::vector<llvm::Type*>& types) {
  // The key compares the callee pointer and the exact list of argument types.
  CloneKey key{&callee, types};
  if (auto it = clones_.find(key); it != clones_.end()) return it->second;
  // Only the parameters change; a return type that differs afterwards is taken up by RetypeReturn
  // when the clone is corrected.
  auto* type = llvm::FunctionType::get(callee.getReturnType(), types, callee.isVarArg());
  // The clone asks for the callee's name; the module's symbol table gives it a unique one.
  llvm::Function* clone = llvm::Function::Create(type, callee.getLinkage(),
                                                 callee.getAddressSpace(), callee.getName(),
                                                 &module_);
  for (llvm::Argument& arg : callee.args()) clone->getArg(arg.getArgNo())->setName(arg.getName());
  if (ClonesPlainly(callee)) {
    llvm::DenseMap<const llvm::Value*, llvm::Value*> map;
    // The map is reserved for every argument, block and instruction it will hold, so it does not
    // grow during the copy.
    map.reserve(callee.arg_size() + callee.size() + InstructionCount(callee));
    for (llvm::Argument& arg : callee.args()) map[&arg] = clone->getArg(arg.getArgNo());
    ClonePlainly(*clone, callee, map);
  } else {
    llvm::ValueToValueMapTy map;
    for (llvm::Argument& arg : callee.args()) map[&arg] = clone->getArg(arg.getArgNo());
    llvm::SmallVector<llvm::ReturnInst*, 4> returns;
    // The general path maps the arguments the same way; the collected returns are not used
    // afterwards.
    llvm::CloneFunctionInto(clone, &callee, map, llvm::CloneFunctionChangeType::GlobalChanges,
                            returns);
  }
  clone->setAttributes(FitAttributes(clone->getContext(), clone->getAttributes(),
                                     callee.getFunctionType(), type));
  // Both directions are recorded, so RetypeReturn can re-key clones when either a callee or a
  // clone is replaced.
  clones_[key] = clone;
  cloneKeys_[clone] = std::move(key);
  // The clone's body still has the callee's types; queueing it lets its passes adopt the new
  // parameter types.
  worklist_.insert(clone);
  return clone;
}

void AddressSpaceCorrector::RetypeReturn(llvm::Function& function) {
  llvm::Type* type = nullptr;
  for (llvm::BasicBlock& block : function) {
    auto* ret = llvm::dyn_cast<llvm::ReturnInst>(block.getTerminator());
    // Blocks ending in a void return or another terminator are skipped.
    if (ret == nullptr || ret->getReturnValue() == nullptr) continue;
    llvm::Type* returned = ret->getReturnValue()->getType();
    if (type != nullptr && type != returned) return;  // spaces that disagree stay
    type = returned;
  }
  // Nothing is done for a function with no value return, an unchanged return type, or a return
  // type that is not a pointer.
  if (type == nullptr || type == function.getReturnType() || !type->isPointerTy() ||
      !function.getReturnType()->isPointerTy())
    return;
  auto* functionType = llvm::FunctionType::get(
      type, function.getFunctionType()->params(), function.isVarArg());
  llvm::Function* retyped = llvm::Function::Create(functionType, function.getLinkage(),
                                                   function.getAddressSpace(), "");
  // The new function sits just before the old one in module order; it takes the old name only
  // after the replacement.
  module_.getFunctionList().insert(function.getIterator(), retyped);
  CopyFunctionAttributes(function, *retyped);
  retyped->copyMetadata(&function, 0);
  // Splicing moves the blocks without copying, so instructions keep their identity and uses.
  retyped->getBasicBlockList().splice(retyped->end(), function.getBasicBlockList());
  for (llvm::Argument& arg : function.args()) {
    llvm::Argument* to = retyped->getArg(arg.getArgNo());
    to->takeName(&arg);
    // After this loop the old arguments have no uses.
    arg.replaceAllUsesWith(to);
  }
  // The callers see the new result type: they are corrected again.
  llvm::SetVector<llvm::Function*> callers;
  // Callers are gathered before ReplaceFunction moves the uses; a recursive call counts the new
  // function as its caller.
  for (llvm::User* user : function.users())
    if (auto* call = llvm::dyn_cast<llvm::CallBase>(user))
      callers.insert(call->getFunction() == &function ? retyped : call->getFunction());
  ReplaceFunction(function, *retyped);
  retyped->takeName(&function);
  // The clones made of the function are the clones of its new form; when the function is
  // a clone, its new form takes its place. Only those entries are touched.
  if (auto it = cloneKeys_.find(&function); it != cloneKeys_.end()) {
    CloneKey key = std::move(it->second);
    cloneKeys_.erase(it);
    clones_[key] = retyped;
    cloneKeys_[retyped] = std::move(key);
  }
  // clones_ is ordered by key, so the clones of `function` lie together from (function, {});
  // extracting and reinserting each node changes its key without touching its clone.
  for (auto it = clones_.lower_bound({&function, {}});
       it != clones_.end() && it->first.first == &function;) {
    auto node = clones_.extract(it++);
    node.key().first = retyped;
    // The clone's recorded key now names the new callee as well.
    cloneKeys_[node.mapped()].first = retyped;
    clones_.insert(std::move(node));
  }
  // When the old function is still queued, the new one is queued at the back in its place.
  if (worklist_.remove(&function)) worklist_.insert(retyped);
  // The new form starts its own count of rounds.
  rounds_.erase(&function);
  function.eraseFromParent();
  // Queued callers meet their calls again, where visitCallInst adopts the new return type.
  for (llvm::Function* caller : callers) worklist_.insert(caller);
}

}  // namespace ostrel
