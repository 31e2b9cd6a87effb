// The OpenCL object types the built-in lowering reads, until the allocation and sampler
// transformers take over: each type is made on first request and cached.
#ifndef OSTREL_PENDING_OBJECT_TYPES_H
#define OSTREL_PENDING_OBJECT_TYPES_H

#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Module.h>

#include "compiler.h"
#include "ir_builder.h"

namespace ostrel {

// GetRSAllocationType looks the name up in the context before creating anything, because
// StructType::create gives a taken name a numbered suffix. A module that already has
// struct.rs_allocation therefore keeps that type. Otherwise the type is made once: eight i32
// fields, then a zero-length i8 array.
class RSAllocationTransformer {
 public:
  RSAllocationTransformer(const Target&, IRBuilder& builder, llvm::Module*) : builder_(builder) {}

  llvm::StructType* GetRSAllocationType() {
    if (allocationType_ == nullptr)
      allocationType_ = llvm::StructType::getTypeByName(builder_.getContext(), "struct.rs_allocation");
    if (allocationType_ == nullptr) {
      llvm::LLVMContext& context = builder_.getContext();
      llvm::Type* i32 = builder_.getInt32Ty();
      allocationType_ = llvm::StructType::create(
          context, {i32, i32, i32, i32, i32, i32, i32, i32, llvm::ArrayType::get(builder_.getInt8Ty(), 0)},
          "struct.rs_allocation");
    }
    return allocationType_;
  }
  llvm::StructType* GetCLImageType(unsigned dimensions) {
    // Any dimension count other than 1 selects the 2D slot and name; for example, 3 yields
    // opencl.image2d_t.
    llvm::StructType*& type = dimensions == 1 ? image1D_ : image2D_;
    const char* name = dimensions == 1 ? "opencl.image1d_t" : "opencl.image2d_t";
    if (type == nullptr) type = llvm::StructType::getTypeByName(builder_.getContext(), name);
    // Creating with a name only gives an opaque struct, with no body.
    if (type == nullptr)
      type = llvm::StructType::create(builder_.getContext(),
                                      dimensions == 1 ? "opencl.image1d_t" : "opencl.image2d_t");
    return type;
  }

 private:
  IRBuilder& builder_;
  llvm::StructType* allocationType_ = nullptr;
  llvm::StructType* image1D_ = nullptr;
  llvm::StructType* image2D_ = nullptr;
};

class RSSamplerTransformer {
 public:
  RSSamplerTransformer(IRBuilder& builder, llvm::Module*) : builder_(builder) {}
  // Nothing is cached here: getInt32Ty returns the context's single i32 type on every call.
  llvm::IntegerType* GetCLSamplerType() { return builder_.getInt32Ty(); }

 private:
  IRBuilder& builder_;
};

}  // namespace ostrel

#endif  // OSTREL_PENDING_OBJECT_TYPES_H
