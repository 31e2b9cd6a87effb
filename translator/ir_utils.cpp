#include "ir_utils.h"

#include <llvm/IR/Function.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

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
