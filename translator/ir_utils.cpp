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

#include "analyzer.h"

namespace ostrel {

llvm::BasicBlock::iterator FirstNonAlloca(llvm::BasicBlock& block) {
  auto it = block.begin();
  while (it != block.end() && llvm::isa<llvm::AllocaInst>(*it)) ++it;
  return it;
}

llvm::Function* RebuildFunction(llvm::Function& fn, llvm::ArrayRef<unsigned> kept,
                                llvm::ArrayRef<llvm::Type*> types) {
  if (kept.size() != types.size() || !fn.use_empty()) return nullptr;
  llvm::SmallVector<bool, 8> isKept(fn.arg_size(), false);
  for (unsigned index : kept) {
    if (index >= fn.arg_size()) return nullptr;
    isKept[index] = true;
  }
  for (llvm::Argument& arg : fn.args())
    if (!isKept[arg.getArgNo()] && !arg.use_empty()) return nullptr;

  auto* type = llvm::FunctionType::get(fn.getReturnType(), types, fn.isVarArg());
  llvm::Function* rebuilt =
      llvm::Function::Create(type, fn.getLinkage(), fn.getAddressSpace(), "", nullptr);
  // In fn's place, so that the module keeps its order.
  fn.getParent()->getFunctionList().insert(fn.getIterator(), rebuilt);
  rebuilt->getBasicBlockList().splice(rebuilt->end(), fn.getBasicBlockList());
  // Debug information stays attached to the body it describes.
  rebuilt->copyMetadata(&fn, 0);

  for (unsigned j = 0; j < kept.size(); ++j) {
    llvm::Argument* from = fn.getArg(kept[j]);
    llvm::Argument* to = rebuilt->getArg(j);
    to->takeName(from);
    if (from->getType() == to->getType() || from->use_empty()) {
      from->replaceAllUsesWith(to);
      continue;
    }
    from->replaceAllUsesWith(llvm::CastInst::CreatePointerBitCastOrAddrSpaceCast(
        to, from->getType(), "", &*FirstNonAlloca(rebuilt->getEntryBlock())));
  }
  rebuilt->takeName(&fn);
  fn.eraseFromParent();
  return rebuilt;
}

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
  to.copyAttributesFrom(&from);
  to.setAttributes(FitAttributes(to.getContext(), from.getAttributes(), from.getFunctionType(),
                                 to.getFunctionType()));
}

void RetargetCall(llvm::CallBase& call, llvm::Function& callee) {
  llvm::FunctionType* from = call.getFunctionType();
  if (call.getType() != callee.getReturnType()) call.mutateType(callee.getReturnType());
  call.setCalledFunction(callee.getFunctionType(), &callee);
  call.setAttributes(
      FitAttributes(call.getContext(), call.getAttributes(), from, callee.getFunctionType()));
}

void ReplaceUsesAcrossTypes(llvm::Value& from, llvm::Value& to) {
  if (from.getType() == to.getType()) {
    from.replaceAllUsesWith(&to);
    return;
  }
  for (llvm::Use& use : llvm::make_early_inc_range(from.uses())) {
    if (auto* constant = llvm::dyn_cast<llvm::Constant>(use.getUser());
        constant != nullptr && !llvm::isa<llvm::GlobalValue>(constant)) {
      constant->handleOperandChange(&from, &to);
    } else {
      use.set(&to);
    }
  }
}

void ReplaceFunction(llvm::Function& from, llvm::Function& to) {
  for (llvm::Use& use : llvm::make_early_inc_range(from.uses())) {
    auto* call = llvm::dyn_cast<llvm::CallBase>(use.getUser());
    if (call != nullptr && call->isCallee(&use)) RetargetCall(*call, to);
  }
  if (from.use_empty()) return;
  from.replaceAllUsesWith(from.getType() == to.getType()
                              ? static_cast<llvm::Constant*>(&to)
                              : llvm::ConstantExpr::getBitCast(&to, from.getType()));
}

void ExpandConstantExprs(llvm::Function& function,
                         const llvm::SmallPtrSetImpl<llvm::GlobalVariable*>& globals) {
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
        llvm::Instruction* inst = expr->getAsInstruction(before);
        for (llvm::Use& operand : inst->operands())
          if (auto* inner = llvm::dyn_cast<llvm::ConstantExpr>(operand.get());
              inner != nullptr && refersToGlobals(inner))
            operand.set(expand(inner, inst));
        return inst;
      };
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
      llvm::BasicBlock* incoming = phi->getIncomingBlock(i);
      llvm::Value*& value = perBlock[{incoming, expr}];
      if (value == nullptr) value = expand(expr, incoming->getTerminator());
      inst->setOperand(i, value);
    }
  }
}

std::error_code EraseChecked(llvm::Instruction& inst, TranslationError code) {
  if (!inst.use_empty()) {
    ShowErrorMsg(inst);
    return code;
  }
  inst.eraseFromParent();
  return {};
}

std::error_code EraseChecked(llvm::GlobalValue& global, TranslationError code) {
  global.removeDeadConstantUsers();
  if (!global.use_empty()) {
    ShowErrorMsg(global);
    return code;
  }
  global.eraseFromParent();
  return {};
}

void RemoveUnsupportedParameterAttributes(llvm::Module& module) {
  for (llvm::Function& function : module) {
    for (unsigned i = 0, e = function.arg_size(); i != e; ++i) {
      for (llvm::Attribute::AttrKind kind :
           {llvm::Attribute::ReadOnly, llvm::Attribute::ReadNone, llvm::Attribute::InReg,
            llvm::Attribute::Nest})
        function.removeParamAttr(i, kind);
    }
  }
}

}  // namespace ostrel
