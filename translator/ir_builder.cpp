/*
 * Builds instructions for one target and precomputes, at construction, the target's size type and
 * a table of the 33 RenderScript vector types (11 element kinds by lengths 2, 3 and 4) with their
 * pointer types. The constructor fills both tables through Index, and getVectorType and
 * getVectorPointerType read them back through the same Index, so a lookup is one array read.
 */
#include "ir_builder.h"

#include <cassert>

#include <llvm/IR/BasicBlock.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Type.h>

#include "ir_utils.h"

namespace ostrel {
namespace {

// LLVM integers carry no sign, so each signed kind and its unsigned partner share one type; null
// comes back only for a value outside the enumeration.
llvm::Type* ElementType(llvm::LLVMContext& context, ElementKind kind) {
  switch (kind) {
    case ElementKind::kChar:
    case ElementKind::kUChar:
      return llvm::Type::getInt8Ty(context);
    case ElementKind::kDouble:
      return llvm::Type::getDoubleTy(context);
    case ElementKind::kFloat:
      return llvm::Type::getFloatTy(context);
    case ElementKind::kHalf:
      return llvm::Type::getHalfTy(context);
    case ElementKind::kInt:
    case ElementKind::kUInt:
      return llvm::Type::getInt32Ty(context);
    case ElementKind::kLong:
    case ElementKind::kULong:
      return llvm::Type::getInt64Ty(context);
    case ElementKind::kShort:
    case ElementKind::kUShort:
      return llvm::Type::getInt16Ty(context);
  }
  return nullptr;
}

}  // namespace

// A target other than the two below leaves the size type null.
IRBuilder::IRBuilder(llvm::LLVMContext& context, TargetID target) : llvm::IRBuilder<>(context) {
  switch (target) {
    case TargetID::kSpir32:
      sizeType_ = getInt32Ty();
      break;
    case TargetID::kSpir64:
      sizeType_ = getInt64Ty();
      break;
  }
  // Every pair of kind and length is visited, so all 33 entries of the vector table are set before
  // the pointer loop reads them.
  for (unsigned length = 2; length <= 4; ++length) {
    for (unsigned k = 0; k < kElementKinds; ++k) {
      const auto kind = static_cast<ElementKind>(k);
      vectorTypes_[Index(kind, length)] =
          llvm::FixedVectorType::get(ElementType(context, kind), length);
    }
  }
  // Each pointer type goes in the same slot as its vector type, in address space 0.
  for (unsigned i = 0; i < kVectorTypes; ++i)
    vectorPointerTypes_[i] = llvm::PointerType::get(vectorTypes_[i], 0);
}

unsigned IRBuilder::Index(ElementKind kind, unsigned length) {
  assert(length >= 2 && length <= 4);
  // For example, kUInt (8) of length 3 sits at 3 * 8 + 1 = 25, and kUShort (10) of length 4 at 32,
  // the last slot.
  return 3 * static_cast<unsigned>(kind) + (length - 2);
}

llvm::FixedVectorType* IRBuilder::getVectorType(ElementKind kind, unsigned length) const {
  return vectorTypes_[Index(kind, length)];
}

llvm::PointerType* IRBuilder::getVectorPointerType(ElementKind kind, unsigned length) const {
  return vectorPointerTypes_[Index(kind, length)];
}

void IRBuilder::SetInsertPointAfterAllocaInsts(llvm::BasicBlock* block) {
  // A well-formed block ends with a terminator, so the builder stops at an instruction; a
  // block that holds only allocas receives the new code at its end.
  SetInsertPoint(block, FirstNonAlloca(*block));
}

}  // namespace ostrel
