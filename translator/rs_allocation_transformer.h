// Allocations: the input's handle type becomes the translator's descriptor type, the
// built-in calls take the allocation global itself, and sampled allocations get OpenCL
// image mirrors. The kernel members (rs_kernel_allocation.cpp) address each kernel's
// elements through descriptors.
//
// The descriptor, "struct.rs_allocation": eight i32 then the data.
//   0 element size in bytes   1 X   2 Y   3 Z   4 row stride in elements
//   5 YUV format code         6, 7 unused     8 [0 x i8] the data
// The linear element index of a work item (x, y, z) is ((z * Y) + y) * stride + x, in the
// target's size type.
#ifndef OSTREL_RS_ALLOCATION_TRANSFORMER_H
#define OSTREL_RS_ALLOCATION_TRANSFORMER_H

#include <cstdint>
#include <system_error>
#include <vector>

#include <llvm/ADT/MapVector.h>
#include <llvm/ADT/SetVector.h>

#include "rs_object_transformer.h"

namespace llvm {
class Function;
class GlobalVariable;
class StructType;
class Type;
class Use;
class Value;
}  // namespace llvm

namespace ostrel {

struct Target;

class RSAllocationTransformer : public RSObjectTransformer {
 public:
  // Descriptor elements the translated code reads.
  enum DescriptorElement : unsigned {
    kElementSize = 0,
    kDimX = 1,
    kDimY = 2,
    kDimZ = 3,
    kStride = 4,
    kYuvFormat = 5,
    kData = 8,
  };

  // The OpenCL image of N dimensions that mirrors sampled allocations.
  template <unsigned N>
  class MirrorCLImage {
   public:
    explicit MirrorCLImage(RSAllocationTransformer* owner) : owner_(owner) {}

    // A new identified opaque structure "opencl.image1d_t" or "opencl.image2d_t".
    llvm::StructType* CreateCLImageType();
    // The image type, made on first request (an opaque structure of that name that the
    // module already has is taken).
    llvm::StructType* GetImageType();
    // The mirror of allocation global `global` (made on first request, named like the
    // global followed by ".mirror_1D" or ".mirror_2D"); null when the global is not an
    // allocation of the descriptor type.
    llvm::GlobalVariable* GetOrCreateMirror(llvm::GlobalVariable* global);

    const llvm::SetVector<llvm::GlobalVariable*>& mirrors() const { return mirrors_; }
    bool IsMirror(const llvm::GlobalVariable* global) const {
      return mirrors_.count(const_cast<llvm::GlobalVariable*>(global)) != 0;
    }

   private:
    RSAllocationTransformer* owner_;
    llvm::StructType* imageType_ = nullptr;
    llvm::SetVector<llvm::GlobalVariable*> mirrors_;
    llvm::MapVector<llvm::GlobalVariable*, llvm::GlobalVariable*> mirrorOf_;
  };

  RSAllocationTransformer(const Target& target, IRBuilder& builder, llvm::Module* module);

  // A new "struct.rs_allocation" descriptor type.
  llvm::StructType* CreateRSAllocationType();
  // The descriptor type, made on first request (a structure of that name and layout that
  // the module already has is taken).
  llvm::StructType* GetRSAllocationType();
  // The image type of 1 or 2 dimensions, made on first request.
  llvm::StructType* GetCLImageType(unsigned dimensions);
  // The literal handle type of the input ABI.
  llvm::StructType* CreateOriginalRSAllocationType(bool packed) const {
    return CreateOriginalHandleType(packed);
  }
  // The input's allocation handle type, or null; code 14 when two structures qualify.
  std::error_code FindInputRSAllocationType(llvm::StructType*& type) const {
    return FindInputHandleType(type, /*report=*/true);
  }

  // Step 3 of the transformation, in this order.
  std::error_code FixRSBuiltinFunctionType();
  std::error_code ReshapeRSAllocationStruct();
  std::error_code FixRSBuiltinTextureUsage();

  // Makes the calls of `fn` pass the allocation global itself as argument k (code 17 when
  // there is none behind the argument).
  std::error_code ReplaceRSAllocationBitCast(llvm::Function* fn, unsigned k) {
    return ReplaceHandleBitCast(fn, k);
  }

  // Kernel allocation parameters (rs_kernel_allocation.cpp).
  // Rebuilds every kernel so that each element parameter becomes a descriptor pointer in
  // address space 1 from which the work item's element is addressed.
  std::error_code RemedyRSKernelFunctions(std::vector<llvm::Function*>& kernels,
                                          const std::vector<uint8_t>& signatures);
  // Turns the returns of a substitute kernel into stores through its last parameter, the
  // output descriptor, at the work item's index.
  void StoreRSKernelReturnValue(llvm::Function* fn, llvm::Type* returnType);
  // Constant expressions over the descriptor parameters of a substitute function: the
  // substitutes take bodies whose expressions over the globals were expanded
  // into instructions first, so there can be none; one found is printed with code 22.
  std::error_code FixRSAllocationConstantExprUsage(llvm::Function* fn,
                                                   const llvm::SetVector<llvm::Value*>& values);
  // The work item's linear element index in the allocation `descriptor` points to, emitted
  // at the builder's position.
  llvm::Value* CreateLinearIndex(llvm::Value* descriptor);

  MirrorCLImage<1u>& image1D() { return image1D_; }
  MirrorCLImage<2u>& image2D() { return image2D_; }
  const Target& target() const { return target_; }

 protected:
  bool IsHandleGlobal(const llvm::GlobalVariable& global) const override;

 private:
  // Loads descriptor element `element` of `descriptor`, widened to the size type.
  llvm::Value* LoadDescriptorElement(llvm::Value* descriptor, unsigned element);

  const Target& target_;
  llvm::StructType* allocationType_ = nullptr;
  MirrorCLImage<1u> image1D_;
  MirrorCLImage<2u> image2D_;
};

}  // namespace ostrel

#endif  // OSTREL_RS_ALLOCATION_TRANSFORMER_H
