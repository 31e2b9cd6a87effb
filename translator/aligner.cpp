/*
 * Fills in missing alignments across a module: each unaligned global of sized type gets its type's
 * preferred alignment under the target data layout, and each memory intrinsic pointer without an
 * alignment gets what getKnownAlignment proves.
 */
#include "aligner.h"

#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/Module.h>
#include <llvm/Transforms/Utils/Local.h>

#include "compiler.h"

namespace ostrel {

Aligner::Aligner(const Target& target) : dataLayout_(target.dataLayout) {}

std::error_code Aligner::Align(llvm::Module& module) {
  for (llvm::GlobalVariable& global : module.globals()) {
    // Globals already aligned, or of unsized type such as an opaque structure, are skipped.
    if (global.getAlign() || !global.getValueType()->isSized()) continue;
    global.setAlignment(dataLayout_.getPrefTypeAlign(global.getValueType()));
  }
  visit(module);
  return {};
}

void Aligner::visitMemIntrinsic(llvm::MemIntrinsic& intrinsic) {
  if (!intrinsic.getDestAlign())
    intrinsic.setDestAlignment(llvm::getKnownAlignment(intrinsic.getRawDest(), dataLayout_));
  if (auto* transfer = llvm::dyn_cast<llvm::MemTransferInst>(&intrinsic)) {
    if (!transfer->getSourceAlign())
      transfer->setSourceAlignment(
          llvm::getKnownAlignment(transfer->getRawSource(), dataLayout_));
  }
}

}  // namespace ostrel
