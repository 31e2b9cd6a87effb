// Element access of allocations, vector loads and stores, and the built-ins that return a
// vector of 64-bit elements through a pointer.
#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/MathExtras.h>

#include "ir_builder.h"
#include "ir_utils.h"
#include "rs_builtin.h"

namespace ostrel {
namespace {

// The number of coordinates of an element-access declaration whose coordinates start at
// parameter `first`: one to three 32-bit integers that end the parameter list. 0 for any
// other shape.
unsigned CoordinateCount(const llvm::FunctionType* type, unsigned first) {
  if (type->getNumParams() <= first || type->getNumParams() - first > 3) return 0;
  for (unsigned i = first; i != type->getNumParams(); ++i)
    if (!type->getParamType(i)->isIntegerTy(32)) return 0;
  return type->getNumParams() - first;
}

// A type that allocation data can hold: loadable, storable, with a size.
bool IsElementType(const llvm::Type* type) {
  return type->isSized() && type->isFirstClassType() && !type->isVoidTy() &&
         llvm::ArrayType::isValidElementType(const_cast<llvm::Type*>(type));
}

// The pointee of a pointer to an element type; null otherwise.
llvm::Type* ElementPointee(const llvm::Type* type) {
  if (!type->isPointerTy()) return nullptr;
  llvm::Type* pointee = type->getPointerElementType();
  return IsElementType(pointee) ? pointee : nullptr;
}

// The parameter list of F with the allocation parameter at `allocation` replaced.
llvm::SmallVector<llvm::Type*, 6> ParamsWithAllocation(const llvm::Function& F,
                                                       unsigned allocation,
                                                       llvm::Type* descriptor) {
  llvm::SmallVector<llvm::Type*, 6> params(F.getFunctionType()->params().begin(),
                                           F.getFunctionType()->params().end());
  params[allocation] = descriptor;
  return params;
}

// The value stored by a setter (rsSetElementAt_T, rsAllocationVStoreX_T): V is the value's
// type, or its pointee when it comes by pointer; W is V, or three lanes of V's element
// type when the name says the vector has three (it may arrive widened to four).
struct StoredValue {
  llvm::Type* V = nullptr;
  llvm::Type* W = nullptr;
  bool byPointer = false;
};

bool GetStoredValue(const llvm::Function& F, StoredValue& value) {
  llvm::Type* parameter = F.getFunctionType()->getParamType(1);
  value.byPointer = parameter->isPointerTy();
  value.V = value.byPointer ? ElementPointee(parameter) : parameter;
  if (value.V == nullptr || !IsElementType(value.V)) return false;
  value.W = value.V;
  if (F.getName().contains("Dv3")) {
    auto* vector = llvm::dyn_cast<llvm::FixedVectorType>(value.V);
    if (vector == nullptr || vector->getNumElements() < 3) return false;
    value.W = llvm::FixedVectorType::get(vector->getElementType(), 3);
  }
  return true;
}

// log2 of the bytes of `type`'s scalar, when they are a power of two.
bool ScalarShift(const llvm::DataLayout& layout, llvm::Type* type, unsigned& shift) {
  const uint64_t bytes = (layout.getTypeSizeInBits(type->getScalarType()).getFixedSize() + 7) / 8;
  if (!llvm::isPowerOf2_64(bytes)) return false;
  shift = llvm::Log2_64(bytes);
  return true;
}

}  // namespace

std::error_code RSBuiltin::rsGetElementAt_typed(llvm::Function* F) {
  llvm::Type* R = F->getReturnType();
  const unsigned n = CoordinateCount(F->getFunctionType(), 1);
  if (n == 0 || !IsElementType(R)) return Refuse(*F);
  auto* type = llvm::FunctionType::get(R, ParamsWithAllocation(*F, 0, AllocationPointerType()),
                                       false);
  if (std::error_code ec = CheckCallsFit(*F, type)) return ec;
  llvm::Function* getter = StartDefinition(*F, type);
  llvm::Value* allocation = getter->getArg(0);
  llvm::Value* index = CalculateGetSetElementIndex(n, allocation, getter->arg_begin() + 1);
  builder_.CreateRet(builder_.CreateLoad(R, TypedElement(allocation, R, index)));
  ReplaceCalls(*F, *getter, /*takeName=*/true);
  return {};
}

std::error_code RSBuiltin::rsGetLargeElementAt(llvm::Function* F) {
  const unsigned n = CoordinateCount(F->getFunctionType(), 2);
  llvm::Type* T = F->arg_size() == 0 ? nullptr : ElementPointee(F->getArg(0)->getType());
  if (n == 0 || T == nullptr || !F->getReturnType()->isVoidTy()) return Refuse(*F);
  auto* type = llvm::FunctionType::get(
      F->getReturnType(), ParamsWithAllocation(*F, 1, AllocationPointerType()), false);
  if (std::error_code ec = CheckCallsFit(*F, type)) return ec;
  llvm::Function* getter = StartDefinition(*F, type);
  llvm::Value* allocation = getter->getArg(1);
  llvm::Value* index = CalculateGetSetElementIndex(n, allocation, getter->arg_begin() + 2);
  const llvm::Align align(PreferredAlignment(T));
  builder_.CreateMemCpy(getter->getArg(0), align, TypedElement(allocation, T, index), align,
                        Bytes(T));
  builder_.CreateRetVoid();
  ReplaceCalls(*F, *getter, /*takeName=*/true);
  return {};
}

std::error_code RSBuiltin::rsSetElementAt_typed(llvm::Function* F) {
  const unsigned n = CoordinateCount(F->getFunctionType(), 2);
  StoredValue value;
  if (n == 0 || !F->getReturnType()->isVoidTy() || !GetStoredValue(*F, value))
    return Refuse(*F);
  auto* type = llvm::FunctionType::get(
      F->getReturnType(), ParamsWithAllocation(*F, 0, AllocationPointerType()), false);
  if (std::error_code ec = CheckCallsFit(*F, type)) return ec;
  llvm::Function* setter = StartDefinition(*F, type);
  llvm::Value* allocation = setter->getArg(0);
  llvm::Value* index = CalculateGetSetElementIndex(n, allocation, setter->arg_begin() + 2);
  if (value.byPointer) {
    // Elements of a large vector lie at multiples of its preferred alignment.
    const uint64_t A = PreferredAlignment(value.W);
    llvm::Value* offset = builder_.CreateShl(index, llvm::Log2_64(A));
    builder_.CreateMemCpy(DataAddress(allocation, offset), llvm::Align(A), setter->getArg(1),
                          llvm::Align(A), Bytes(value.W));
  } else {
    llvm::Type* T = F->getFunctionType()->getParamType(1);
    builder_.CreateStore(setter->getArg(1), TypedElement(allocation, T, index));
  }
  builder_.CreateRetVoid();
  ReplaceCalls(*F, *setter, /*takeName=*/true);
  return {};
}

std::error_code RSBuiltin::rsVLoad(llvm::Function* F) {
  llvm::Type* R = F->getReturnType();
  const unsigned n = CoordinateCount(F->getFunctionType(), 1);
  unsigned shift = 0;
  if (n == 0 || !IsElementType(R) || !ScalarShift(module_->getDataLayout(), R, shift))
    return Refuse(*F);
  auto* type = llvm::FunctionType::get(R, ParamsWithAllocation(*F, 0, AllocationPointerType()),
                                       false);
  if (std::error_code ec = CheckCallsFit(*F, type)) return ec;
  llvm::Function* load = StartDefinition(*F, type);
  // Allocas lead the entry block, where SPIR-V consumers require their variables.
  llvm::Value* copy = builder_.CreateAlloca(R);
  llvm::Value* allocation = load->getArg(0);
  llvm::Value* index = CalculateGetSetElementIndex(n, allocation, load->arg_begin() + 1);
  llvm::Value* source = DataAddress(allocation, builder_.CreateShl(index, shift));
  builder_.CreateMemCpy(copy, llvm::Align(1), source, llvm::Align(1), Bytes(R));
  builder_.CreateRet(builder_.CreateLoad(R, copy));
  ReplaceCalls(*F, *load, /*takeName=*/true);
  return {};
}

std::error_code RSBuiltin::rsVLoadLarge(llvm::Function* F) {
  const unsigned n = CoordinateCount(F->getFunctionType(), 2);
  llvm::Type* R = F->arg_size() == 0 ? nullptr : ElementPointee(F->getArg(0)->getType());
  unsigned shift = 0;
  if (n == 0 || R == nullptr || !F->getReturnType()->isVoidTy() ||
      !ScalarShift(module_->getDataLayout(), R, shift))
    return Refuse(*F);
  auto* type = llvm::FunctionType::get(
      F->getReturnType(), ParamsWithAllocation(*F, 1, AllocationPointerType()), false);
  if (std::error_code ec = CheckCallsFit(*F, type)) return ec;
  llvm::Function* load = StartDefinition(*F, type);
  llvm::Value* allocation = load->getArg(1);
  llvm::Value* index = CalculateGetSetElementIndex(n, allocation, load->arg_begin() + 2);
  llvm::Value* source = DataAddress(allocation, builder_.CreateShl(index, shift));
  builder_.CreateMemCpy(load->getArg(0), llvm::Align(1), source, llvm::Align(1), Bytes(R));
  builder_.CreateRetVoid();
  ReplaceCalls(*F, *load, /*takeName=*/true);
  return {};
}

std::error_code RSBuiltin::rsVStore(llvm::Function* F) {
  const unsigned n = CoordinateCount(F->getFunctionType(), 2);
  StoredValue value;
  unsigned shift = 0;
  if (n == 0 || !F->getReturnType()->isVoidTy() || !GetStoredValue(*F, value) ||
      !ScalarShift(module_->getDataLayout(), value.W, shift))
    return Refuse(*F);
  auto* type = llvm::FunctionType::get(
      F->getReturnType(), ParamsWithAllocation(*F, 0, AllocationPointerType()), false);
  if (std::error_code ec = CheckCallsFit(*F, type)) return ec;
  llvm::Function* store = StartDefinition(*F, type);
  llvm::Value* source = store->getArg(1);
  if (!value.byPointer) {
    // Allocas lead the entry block, where SPIR-V consumers require their variables.
    source = builder_.CreateAlloca(value.V);
    builder_.CreateStore(store->getArg(1), source);
  }
  llvm::Value* allocation = store->getArg(0);
  llvm::Value* index = CalculateGetSetElementIndex(n, allocation, store->arg_begin() + 2);
  llvm::Value* destination = DataAddress(allocation, builder_.CreateShl(index, shift));
  // Only the lanes the element has: a fourth lane of widened input is not written.
  builder_.CreateMemCpy(destination, llvm::Align(1), source, llvm::Align(1), Bytes(value.W));
  builder_.CreateRetVoid();
  ReplaceCalls(*F, *store, /*takeName=*/true);
  return {};
}

std::error_code RSBuiltin::rsGetElementAt(llvm::Function* F) {
  const unsigned n = CoordinateCount(F->getFunctionType(), 1);
  if (n == 0 || !F->getReturnType()->isPointerTy()) return Refuse(*F);
  auto* type = llvm::FunctionType::get(builder_.getInt8PtrTy(1),
                                       ParamsWithAllocation(*F, 0, AllocationPointerType()), false);
  if (std::error_code ec = CheckCallsFit(*F, type)) return ec;
  llvm::Function* getter = StartDefinition(*F, type);
  llvm::Value* allocation = getter->getArg(0);
  llvm::Value* index = CalculateGetSetElementIndex(n, allocation, getter->arg_begin() + 1);
  llvm::Value* size = LoadDescriptorField(allocation, 0);
  builder_.CreateRet(DataAddress(allocation, builder_.CreateMul(index, size)));
  // The calls now return a pointer into global memory; the address-space correction
  // carries that to their users.
  ReplaceCalls(*F, *getter, /*takeName=*/true);
  return {};
}

std::error_code RSBuiltin::rsSetElementAt(llvm::Function* F) {
  const unsigned n = CoordinateCount(F->getFunctionType(), 2);
  if (n == 0 || !F->getReturnType()->isVoidTy() ||
      !F->getFunctionType()->getParamType(1)->isPointerTy())
    return Refuse(*F);
  const std::string name = (F->getName() + "_internal").str();
  if (llvm::GlobalValue* taken = module_->getNamedValue(name)) return Refuse(*taken);
  llvm::SmallVector<llvm::Type*, 6> params =
      ParamsWithAllocation(*F, 0, AllocationPointerType());
  params[1] = builder_.getInt8PtrTy(0);
  auto* type = llvm::FunctionType::get(F->getReturnType(), params, false);
  // A source in another address space (an element of another allocation, when the getter
  // was lowered first) is for the address-space correction, which clones the setter for it.
  if (std::error_code ec = CheckCallsFit(*F, type, /*spacesCorrectedLater=*/true)) return ec;
  llvm::Function* setter = StartDefinition(*F, type, name);
  llvm::Value* allocation = setter->getArg(0);
  llvm::Value* index = CalculateGetSetElementIndex(n, allocation, setter->arg_begin() + 2);
  llvm::Value* size = LoadDescriptorField(allocation, 0);
  builder_.CreateMemCpy(DataAddress(allocation, builder_.CreateMul(index, size)),
                        llvm::Align(1), setter->getArg(1), llvm::Align(1), size);
  builder_.CreateRetVoid();
  ReplaceCalls(*F, *setter, /*takeName=*/false);
  return {};
}

std::error_code RSBuiltin::CreateReturnWithLargeTypeWrapper(llvm::Function* F) {
  llvm::Type* T = F->arg_size() == 0 ? nullptr : ElementPointee(F->getArg(0)->getType());
  if (T == nullptr || !F->getReturnType()->isVoidTy()) return Refuse(*F);
  const std::string base = F->getName().str();
  AddressSpaceNames names;
  for (unsigned space : {0u, 1u, 3u}) {
    names[space] = base + "_wrapperAS" + std::to_string(space);
    if (llvm::GlobalValue* taken = module_->getNamedValue(names[space])) return Refuse(*taken);
  }
  llvm::ArrayRef<llvm::Type*> P = F->getFunctionType()->params().drop_front();

  // The OpenCL built-in, returning its result by value; it takes F's name once the calls
  // are redirected, so that a refused call is reported under the built-in's name.
  llvm::Function* byValue = llvm::Function::Create(llvm::FunctionType::get(T, P, false),
                                                   llvm::GlobalValue::ExternalLinkage, "", module_);

  AddressSpaceFunctions wrappers{};
  for (unsigned space : {0u, 1u, 3u}) {
    llvm::SmallVector<llvm::Type*, 6> params{llvm::PointerType::get(T, space)};
    params.append(P.begin(), P.end());
    llvm::Function* wrapper = StartDefinition(
        *F, llvm::FunctionType::get(builder_.getVoidTy(), params, false), names[space]);
    llvm::SmallVector<llvm::Value*, 6> args;
    for (llvm::Argument& arg : llvm::drop_begin(wrapper->args())) args.push_back(&arg);
    builder_.CreateStore(builder_.CreateCall(byValue, args), wrapper->getArg(0));
    builder_.CreateRetVoid();
    wrappers[space] = wrapper;
  }
  if (std::error_code ec = ReplaceFuncUsage(F, 0, wrappers)) return ec;
  byValue->takeName(F);
  return {};
}

}  // namespace ostrel
