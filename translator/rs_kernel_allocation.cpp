// Kernel allocation parameters: a RenderScript kernel receives its elements one at a time,
// an OpenCL kernel receives whole allocations and finds its element from the work item's
// coordinates.
#include <vector>

#include <llvm/ADT/STLExtras.h>

#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

#include "analyzer.h"
#include "compiler.h"
#include "ir_builder.h"
#include "ir_utils.h"
#include "rs_allocation_transformer.h"
#include "translation_error.h"

namespace ostrel {
namespace {

// Bit of a kernel's signature byte that selects the typed element path for every non-user-data
// parameter, whatever its old type.
constexpr unsigned kNewStyle = 0x20;

// Looks up, or inserts when absent, the declaration of the work-item id function: one 32-bit
// dimension argument, a result of the builder's size type.
llvm::FunctionCallee GetGlobalId(llvm::Module& module, IRBuilder& builder) {
  return module.getOrInsertFunction("_Z13get_global_idj", builder.getSizeType(),
                                    builder.getInt32Ty());
}

bool IsPointerToPointer(llvm::Type* type) {
  return type->isPointerTy() && type->getPointerElementType()->isPointerTy();
}

}  // namespace

// Address of field `element` of the allocation descriptor, a 32-bit load from it, then
// zero-extension or truncation to the size type so that it mixes with the work-item ids.
llvm::Value* RSAllocationTransformer::LoadDescriptorElement(llvm::Value* descriptor,
                                                            unsigned element) {
  llvm::Value* address =
      builder_.CreateInBoundsGEP(GetRSAllocationType(), descriptor,
                                 {builder_.getInt32(0), builder_.getInt32(element)});
  llvm::Value* value = builder_.CreateLoad(builder_.getInt32Ty(), address);
  return builder_.CreateZExtOrTrunc(value, builder_.getSizeType());
}

// Row-major element index from the work item's coordinates: (z × rows + y) × stride + x. With
// stride 8, rows 4 and ids (3, 2, 1): (1 × 4 + 2) × 8 + 3 = 51.
llvm::Value* RSAllocationTransformer::CreateLinearIndex(llvm::Value* descriptor) {
  llvm::Value* stride = LoadDescriptorElement(descriptor, kStride);
  llvm::Value* rows = LoadDescriptorElement(descriptor, kDimY);
  llvm::FunctionCallee getGlobalId = GetGlobalId(module_, builder_);
  llvm::Value* x = builder_.CreateCall(getGlobalId, {builder_.getInt32(0)});
  llvm::Value* y = builder_.CreateCall(getGlobalId, {builder_.getInt32(1)});
  llvm::Value* z = builder_.CreateCall(getGlobalId, {builder_.getInt32(2)});
  llvm::Value* index = builder_.CreateAdd(builder_.CreateMul(z, rows), y);
  return builder_.CreateAdd(builder_.CreateMul(index, stride), x);
}

// `signatures` is indexed by the same slot as `kernels`, so it must hold at least as many entries;
// null slots are skipped.
std::error_code RSAllocationTransformer::RemedyRSKernelFunctions(
    std::vector<llvm::Function*>& kernels, const std::vector<uint8_t>& signatures) {
  // Declares the id function once up front; the result is fetched again where it is called.
  GetGlobalId(module_, builder_);
  llvm::PointerType* descriptorPointer = llvm::PointerType::get(GetRSAllocationType(), 1);
  for (size_t slot = 0; slot < kernels.size(); ++slot) {
    llvm::Function* kernel = kernels[slot];
    if (kernel == nullptr) continue;
    const bool newStyle = (signatures[slot] & kNewStyle) != 0;
    // A pointer to a pointer is the user data: a pointer in space 1 to what it points to.
    llvm::SmallVector<llvm::Type*, 8> types;
    // Every parameter that is not a pointer to a pointer, scalar or pointer, becomes a pointer in
    // space 1 to an allocation descriptor.
    for (llvm::Argument& arg : kernel->args())
      types.push_back(IsPointerToPointer(arg.getType())
                          ? llvm::PointerType::get(arg.getType()->getPointerElementType()
                                                       ->getPointerElementType(),
                                                   1)
                          : static_cast<llvm::Type*>(descriptorPointer));
    auto* type = llvm::FunctionType::get(kernel->getReturnType(), types, kernel->isVarArg());
    llvm::Function* rebuilt =
        llvm::Function::Create(type, kernel->getLinkage(), kernel->getAddressSpace(), "");
    // The rebuilt function sits just before the old one, so module order is kept once the old one
    // is erased.
    module_.getFunctionList().insert(kernel->getIterator(), rebuilt);
    // The index code is emitted in the old entry block, after its allocas; those blocks are later
    // moved whole into the rebuilt function.
    if (!kernel->empty()) builder_.SetInsertPointAfterAllocaInsts(&kernel->getEntryBlock());
    for (llvm::Argument& old : kernel->args()) {
      llvm::Argument* param = rebuilt->getArg(old.getArgNo());
      param->takeName(&old);
      if (IsPointerToPointer(old.getType())) {
        // The reshaping gave the user data's old uses a cast of it back to its old type;
        // that cast becomes the new parameter, which the address-space correction follows.
        for (llvm::User* user : llvm::make_early_inc_range(old.users())) {
          // Any user other than a bitcast to exactly the pointee type stops the pass with the
          // failing user printed.
          auto* cast = llvm::dyn_cast<llvm::BitCastInst>(user);
          if (cast == nullptr || cast->getDestTy() != old.getType()->getPointerElementType()) {
            ShowErrorMsg(*user);
            return TranslationError::kFailedToTransformRSFunction;
          }
          ReplaceUsesAcrossTypes(*cast, *param);
          cast->eraseFromParent();
        }
        continue;
      }
      llvm::Value* index = CreateLinearIndex(param);
      llvm::Type* oldType = old.getType();
      llvm::Value* element = nullptr;
      // Typed path: the data field is viewed as a zero-length array of the element type and
      // indexed by the linear index; a pointer parameter receives the element's address, a value
      // parameter a load of it.
      if (newStyle || oldType != builder_.getInt8PtrTy(0)) {
        llvm::Value* data = builder_.CreateInBoundsGEP(
            GetRSAllocationType(), param, {builder_.getInt32(0), builder_.getInt32(kData)});
        llvm::Type* elementType =
            oldType->isPointerTy() ? oldType->getPointerElementType() : oldType;
        llvm::Value* array = builder_.CreatePointerCast(
            data, llvm::PointerType::get(llvm::ArrayType::get(elementType, 0), 1));
        element = builder_.CreateInBoundsGEP(array->getType()->getPointerElementType(), array,
                                             {builder_.getInt32(0), index});
        if (!oldType->isPointerTy()) element = builder_.CreateLoad(elementType, element);
      } else {
        // An untyped element of an old-style kernel: a byte address scaled by the element
        // size.
        llvm::Value* size = LoadDescriptorElement(param, kElementSize);
        // The data field indexed by linear index × element size, e.g. index 5 with 16-byte
        // elements gives byte 80.
        element = builder_.CreateInBoundsGEP(
            GetRSAllocationType(), param,
            {builder_.getInt32(0), builder_.getInt32(kData), builder_.CreateMul(index, size)});
      }
      ReplaceUsesAcrossTypes(old, *element);
    }
    // Blocks move rather than being cloned, so the uses already redirected to the new parameters
    // stay valid; the slot is then updated so callers see the rebuilt kernel.
    rebuilt->getBasicBlockList().splice(rebuilt->end(), kernel->getBasicBlockList());
    rebuilt->takeName(kernel);
    kernel->eraseFromParent();
    kernels[slot] = rebuilt;
  }
  return {};
}

void RSAllocationTransformer::StoreRSKernelReturnValue(llvm::Function* fn, llvm::Type*) {
  GetGlobalId(module_, builder_);
  // The output allocation is taken to be the last parameter.
  llvm::Argument* output = fn->getArg(fn->arg_size() - 1);
  // Returns are gathered first because each one is erased and replaced while rewriting; returns
  // without a value are left as they are.
  std::vector<llvm::ReturnInst*> returns;
  for (llvm::BasicBlock& block : *fn)
    if (auto* ret = llvm::dyn_cast<llvm::ReturnInst>(block.getTerminator()))
      if (ret->getReturnValue() != nullptr) returns.push_back(ret);
  for (llvm::ReturnInst* ret : returns) {
    builder_.SetInsertPoint(ret);
    llvm::Value* value = ret->getReturnValue();
    // Each returned value is stored into the output's data at the work item's linear index, and
    // the return becomes a void return.
    llvm::Value* index = CreateLinearIndex(output);
    llvm::Value* data = builder_.CreateInBoundsGEP(
        GetRSAllocationType(), output, {builder_.getInt32(0), builder_.getInt32(kData)});
    llvm::Type* arrayType = llvm::ArrayType::get(value->getType(), 0);
    llvm::Value* array = builder_.CreatePointerCast(data, llvm::PointerType::get(arrayType, 1));
    llvm::Value* element =
        builder_.CreateInBoundsGEP(arrayType, array, {builder_.getInt32(0), index});
    builder_.CreateStore(value, element);
    builder_.CreateRetVoid();
    ret->eraseFromParent();
  }
}

// Fails with the user printed when any of `values` has a constant-expression user anywhere in the
// module, not only in the given function; nothing is rewritten.
std::error_code RSAllocationTransformer::FixRSAllocationConstantExprUsage(
    llvm::Function*, const llvm::SetVector<llvm::Value*>& values) {
  for (llvm::Value* value : values) {
    for (llvm::User* user : value->users()) {
      if (llvm::isa<llvm::ConstantExpr>(user)) {
        ShowErrorMsg(*user);
        return TranslationError::kFailedToTransformRSFunction;
      }
    }
  }
  return {};
}

}  // namespace ostrel
