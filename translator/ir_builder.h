// The instruction builder of a translation, with the target's size type and the vector and
// pointer types that the rewriting steps need again and again.
#ifndef OSTREL_IR_BUILDER_H
#define OSTREL_IR_BUILDER_H

#include <array>

#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/IRBuilder.h>

#include "compiler.h"

namespace llvm {
class BasicBlock;
class LLVMContext;
}  // namespace llvm

namespace ostrel {

// Element kinds of the RenderScript vector types, in table order. The unsigned kinds use
// the same LLVM types as their signed partners.
enum class ElementKind : unsigned {
  kChar,
  kDouble,
  kFloat,
  kHalf,
  kInt,
  kLong,
  kShort,
  kUChar,
  kUInt,
  kULong,
  kUShort,
};

class IRBuilder : public llvm::IRBuilder<> {
 public:
  static constexpr unsigned kElementKinds = 11;
  static constexpr unsigned kVectorTypes = 3 * kElementKinds;  // lengths 2, 3 and 4

  IRBuilder(llvm::LLVMContext& context, TargetID target);

  // size_t of the target: i32 on spir32, i64 on spir64; null for any other identifier.
  llvm::IntegerType* getSizeType() const { return sizeType_; }
  // The vector of `length` (2 to 4) elements of `kind`, and the pointer to it in address
  // space 0.
  llvm::FixedVectorType* getVectorType(ElementKind kind, unsigned length) const;
  llvm::PointerType* getVectorPointerType(ElementKind kind, unsigned length) const;

  // Places the builder before the first instruction of `block` that is not an alloca: new
  // code at the start of an entry block goes after the function's local variables.
  void SetInsertPointAfterAllocaInsts(llvm::BasicBlock* block);

 private:
  static unsigned Index(ElementKind kind, unsigned length);

  llvm::IntegerType* sizeType_ = nullptr;
  // Entry (kind k, length n) of both tables is at 3 * k + (n - 2).
  std::array<llvm::FixedVectorType*, kVectorTypes> vectorTypes_{};
  std::array<llvm::PointerType*, kVectorTypes> vectorPointerTypes_{};
};

}  // namespace ostrel

#endif  // OSTREL_IR_BUILDER_H
