// The built-in lowering's dispatcher, its handler table and the helpers its handlers share.
#include "rs_builtin.h"

#include <utility>

#include <llvm/IR/Constants.h>
#include <llvm/IR/DataLayout.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

#include "analyzer.h"
#include "ir_builder.h"
#include "ir_utils.h"
#include "rs_allocation_transformer.h"
#include "rs_builtin_analyzer.h"
#include "rs_sampler_transformer.h"
#include "translation_error.h"

namespace ostrel {
namespace {

// The handler of every conversion built-in, as the generated rows give them.
const std::pair<const char*, RSBuiltin::Handler> kHandlerRows[] = {
#define RS_CONV(name, handler) {name, &RSBuiltin::handler},
#include "tables/rs_builtin_tables.def"
};

// The untyped element getters (one to three coordinates) and setters (one or two).
constexpr llvm::StringLiteral kUntypedGetterPrefix = "_Z14rsGetElementAt13rs_allocationj";
// The setter prefix stops before the coordinate list, so a single prefix covers every setter
// arity.
constexpr llvm::StringLiteral kUntypedSetterPrefix = "_Z14rsSetElementAt13rs_allocationPvj";

// True only for two pointers with the same pointee in different address spaces. Identical pointers
// give false, so callers test equality first.
bool DiffersOnlyInAddressSpace(llvm::Type* have, llvm::Type* want) {
  auto* a = llvm::dyn_cast<llvm::PointerType>(have);
  auto* b = llvm::dyn_cast<llvm::PointerType>(want);
  return a != nullptr && b != nullptr && a->getAddressSpace() != b->getAddressSpace() &&
         a->getPointerElementType() == b->getPointerElementType();
}

}  // namespace

// Prints the object and returns the generic translation failure.
std::error_code RSBuiltin::Refuse(const llvm::Value& object) {
  ShowErrorMsg(object);
  return TranslationError::kFailedToTransformRSFunction;
}

std::error_code RSBuiltin::CheckCallsFit(const llvm::Function& F, llvm::FunctionType* type,
                                         bool spacesCorrectedLater) {
  // A function with no uses passes. Each use must be a direct call whose argument count equals the
  // new type's parameter count.
  for (const llvm::Use& use : F.uses()) {
    const auto* call = llvm::dyn_cast<llvm::CallInst>(use.getUser());
    if (call == nullptr || !call->isCallee(&use) || call->arg_size() != type->getNumParams())
      return Refuse(*use.getUser());
    for (unsigned i = 0, e = call->arg_size(); i != e; ++i) {
      llvm::Type* have = call->getArgOperand(i)->getType();
      llvm::Type* want = type->getParamType(i);
      const bool otherSpace = DiffersOnlyInAddressSpace(have, want);
      // For example, an i32* argument where the type wants i32 addrspace(1)* is accepted only when
      // spacesCorrectedLater is set. Otherwise it fails with the address-space error, while a
      // different pointee fails with the generic error.
      if (have == want || (otherSpace && spacesCorrectedLater)) continue;
      ShowErrorMsg(*call);
      return otherSpace
                 ? TranslationError::kUnsupportedAddressSpaceUsage
                 : TranslationError::kFailedToTransformRSFunction;
    }
  }
  return {};
}

void RSBuiltin::ReplaceCalls(llvm::Function& F, llvm::Function& replacement, bool takeName) {
  llvm::SmallVector<llvm::CallBase*, 16> calls;
  // The users are copied first because retargeting changes F's use list. The cast expects every
  // user to be a call, which CheckCallsFit has already checked.
  for (llvm::User* user : F.users()) calls.push_back(llvm::cast<llvm::CallBase>(user));
  for (llvm::CallBase* call : calls) RetargetCall(*call, replacement);
  // The name is taken before F is erased, so the new definition carries the built-in's name.
  if (takeName) replacement.takeName(&F);
  F.eraseFromParent();
}

RSBuiltin::RSBuiltin(const Target& target, llvm::Module* module, IRBuilder& builder,
                     RSAllocationTransformer& allocationTransformer,
                     RSSamplerTransformer& samplerTransformer,
                     const HelperModules& helperModules)
    : target_(target),
      builder_(builder),
      module_(module),
      allocationTransformer_(allocationTransformer),
      samplerTransformer_(samplerTransformer),
      helperModules_(helperModules),
      handlers_(std::begin(kHandlerRows), std::end(kHandlerRows)) {}

std::error_code RSBuiltin::ConvertToOpenCLIR(llvm::Function* F) {
  const llvm::StringRef name = F->getName();
  // Pass-through names, and names without a handler, succeed unchanged. Otherwise the handler
  // member is called on `this`.
  if (PassThroughBuiltins().count(name) != 0) return {};
  const auto it = handlers_.find(name);
  if (it == handlers_.end()) return {};
  return (this->*(it->second))(F);
}

void RSBuiltin::GetAddressSpaceRelatedFunctions(FunctionSet& functions) const {
  // Matches by name prefix only, without checking whether the function is a built-in.
  for (llvm::Function& function : *module_) {
    const llvm::StringRef name = function.getName();
    if (name.startswith(kUntypedGetterPrefix) || name.startswith(kUntypedSetterPrefix))
      functions.insert(&function);
  }
}

// --- types and addresses ---------------------------------------------------------------

llvm::StructType* RSBuiltin::AllocationType() {
  return allocationTransformer_.GetRSAllocationType();
}

llvm::Type* RSBuiltin::AllocationPointerType() {
  // Descriptors are addressed in address space 1.
  return llvm::PointerType::get(AllocationType(), 1);
}

llvm::StructType* RSBuiltin::ImageType(unsigned dimensions) {
  return allocationTransformer_.GetCLImageType(dimensions);
}

llvm::Type* RSBuiltin::SamplerType() { return samplerTransformer_.GetCLSamplerType(); }

llvm::Value* RSBuiltin::DescriptorElement(llvm::Value* allocation, unsigned element) {
  // The address of descriptor field `element`; nothing is loaded.
  return builder_.CreateConstInBoundsGEP2_32(AllocationType(), allocation, 0, element);
}

llvm::Value* RSBuiltin::LoadDescriptorField(llvm::Value* allocation, unsigned element) {
  llvm::Value* field = builder_.CreateLoad(builder_.getInt32Ty(), DescriptorElement(allocation, element));
  // The i32 field is zero-extended to the size type, so it always reads as unsigned. Where the
  // size type is i32, this is a no-op cast.
  return builder_.CreateZExtOrBitCast(field, builder_.getSizeType());
}

llvm::Value* RSBuiltin::DataAddress(llvm::Value* allocation, llvm::Value* offset) {
  // Indices (0, 8, offset) address the [0 x i8] data, so `offset` counts bytes.
  return builder_.CreateInBoundsGEP(AllocationType(), allocation,
                                    {builder_.getInt32(0), builder_.getInt32(8), offset});
}

llvm::Value* RSBuiltin::TypedElement(llvm::Value* allocation, llvm::Type* element,
                                     llvm::Value* index) {
  auto* array = llvm::ArrayType::get(element, 0);
  // The data is reinterpreted as an array of `element`, so `index` counts elements. For example,
  // with float and index 3 the address is 12 bytes past the data start.
  llvm::Value* data = builder_.CreatePointerCast(DescriptorElement(allocation, 8),
                                                 llvm::PointerType::get(array, 1));
  return builder_.CreateInBoundsGEP(array, data, {builder_.getInt32(0), index});
}

uint64_t RSBuiltin::Bytes(llvm::Type* type) const {
  // Rounds the bit size up to whole bytes: i1 gives 1, and a 48-bit type gives 6.
  return (module_->getDataLayout().getTypeSizeInBits(type).getFixedSize() + 7) / 8;
}

uint64_t RSBuiltin::PreferredAlignment(llvm::Type* type) const {
  return module_->getDataLayout().getPrefTypeAlign(type).value();
}

llvm::Constant* RSBuiltin::SizeConstant(uint64_t value) {
  return llvm::ConstantInt::get(builder_.getSizeType(), value);
}

llvm::Value* RSBuiltin::CalculateGetSetElementIndex(unsigned coordinates, llvm::Value* allocation,
                                                    llvm::Function::arg_iterator x) {
  auto coordinate = [&](unsigned i) {
    return builder_.CreateZExtOrBitCast(&*std::next(x, i), builder_.getSizeType());
  };
  // Each step is its own statement, so that the instructions come in this order.
  switch (coordinates) {
    // Two coordinates: y * stride + x.
    case 2: {
      llvm::Value* stride = LoadDescriptorField(allocation, 4);
      llvm::Value* row = builder_.CreateMul(coordinate(1), stride);
      return builder_.CreateAdd(row, coordinate(0));
    }
    // Three coordinates: ((z * Y) + y) * stride + x. With x = 2, y = 1, z = 0, Y = 4 and stride 8,
    // that gives (0 + 1) * 8 + 2 = 10.
    case 3: {
      llvm::Value* stride = LoadDescriptorField(allocation, 4);
      llvm::Value* height = LoadDescriptorField(allocation, 2);
      llvm::Value* slice = builder_.CreateMul(coordinate(2), height);
      llvm::Value* row = builder_.CreateAdd(slice, coordinate(1));
      llvm::Value* rowStart = builder_.CreateMul(row, stride);
      return builder_.CreateAdd(rowStart, coordinate(0));
    }
    // Any other count, one included, uses x alone.
    default:
      return coordinate(0);
  }
}

// --- making functions --------------------------------------------------------------------

llvm::Function* RSBuiltin::StartDefinition(const llvm::Function& F, llvm::FunctionType* type,
                                           const llvm::Twine& name) {
  // The caller must then emit a body ending in a terminator. Attributes come from the built-in F.
  llvm::Function* definition =
      llvm::Function::Create(type, llvm::GlobalValue::ExternalLinkage, name, module_);
  CopyFunctionAttributes(F, *definition);
  builder_.SetInsertPoint(llvm::BasicBlock::Create(module_->getContext(), "", definition));
  return definition;
}

void RSBuiltin::StartDefinitionInPlace(llvm::Function& F) {
  // Gives F a body by appending a block, which is its entry only when F had no blocks.
  builder_.SetInsertPoint(llvm::BasicBlock::Create(module_->getContext(), "", &F));
}

std::error_code RSBuiltin::GetOrInsertDeclaration(llvm::StringRef name, llvm::FunctionType* type,
                                                  llvm::Function*& result) {
  // A name already in use must belong to a function of exactly this type; anything else is
  // refused. A repeated request returns the same declaration.
  if (llvm::GlobalValue* existing = module_->getNamedValue(name)) {
    auto* function = llvm::dyn_cast<llvm::Function>(existing);
    if (function == nullptr || function->getFunctionType() != type) return Refuse(*existing);
    result = function;
    return {};
  }
  result = llvm::Function::Create(type, llvm::GlobalValue::ExternalLinkage, name, module_);
  return {};
}

std::error_code RSBuiltin::rsGetDim(llvm::Function* F, unsigned element) {
  // F must take one argument and return i32. The result is the raw i32 field, not widened.
  if (F->arg_size() != 1 || !F->getReturnType()->isIntegerTy(32)) return Refuse(*F);
  auto* type = llvm::FunctionType::get(builder_.getInt32Ty(), {AllocationPointerType()}, false);
  if (std::error_code ec = CheckCallsFit(*F, type)) return ec;
  llvm::Function* getter = StartDefinition(*F, type);
  builder_.CreateRet(builder_.CreateLoad(builder_.getInt32Ty(),
                                         DescriptorElement(getter->getArg(0), element)));
  ReplaceCalls(*F, *getter, /*takeName=*/true);
  return {};
}

// --- per-address-space variants ----------------------------------------------------------

std::error_code RSBuiltin::ReplaceFuncUsage(llvm::Function* F, unsigned argument,
                                            const AddressSpaceFunctions& variants) {
  // Works in three passes: plan every call, check them all, then rewrite. A refusal in either of
  // the first two passes leaves every call unchanged.
  llvm::MapVector<llvm::CallInst*, llvm::Function*> plan;
  for (llvm::Use& use : F->uses()) {
    auto* call = llvm::dyn_cast<llvm::CallInst>(use.getUser());
    if (call == nullptr || !call->isCallee(&use) || call->arg_size() <= argument ||
        !call->getArgOperand(argument)->getType()->isPointerTy())
      return Refuse(*use.getUser());
    // The pointer argument's address space picks the variant. A space past the array, or one
    // without a variant, fails with the address-space error.
    const unsigned space = call->getArgOperand(argument)->getType()->getPointerAddressSpace();
    llvm::Function* variant = space < variants.size() ? variants[space] : nullptr;
    if (variant == nullptr) {
      ShowErrorMsg(*call);
      return TranslationError::kUnsupportedAddressSpaceUsage;
    }
    plan.insert({call, variant});
  }
  // Each call must fit the variant it goes to before any call changes.
  for (const auto& [call, variant] : plan) {
    llvm::FunctionType* type = variant->getFunctionType();
    bool fits = call->arg_size() == type->getNumParams();
    for (unsigned i = 0; fits && i != type->getNumParams(); ++i)
      fits = call->getArgOperand(i)->getType() == type->getParamType(i);
    if (!fits) return Refuse(*call);
  }
  for (const auto& [call, variant] : plan) RetargetCall(*call, *variant);
  // F is kept, not erased, and EraseRedirectedBuiltins removes it later if it ends up with no
  // uses.
  redirected_.emplace_back(F);
  return {};
}

void RSBuiltin::EraseRedirectedBuiltins() {
  for (llvm::WeakVH& handle : redirected_) {
    // A handle is null once its function has been deleted elsewhere. Functions that still have
    // uses are kept.
    auto* function = llvm::cast_or_null<llvm::Function>(handle);
    if (function != nullptr && function->use_empty()) function->eraseFromParent();
  }
  redirected_.clear();
}

std::error_code RSBuiltin::GenerateFuncAddrSpaceVariants(const llvm::Function* F,
                                                         const AddressSpaceNames& names,
                                                         AddressSpaceFunctions& variants) {
  llvm::FunctionType* type = F->getFunctionType();
  auto* last = type->getNumParams() == 0
                   ? nullptr
                   : llvm::dyn_cast<llvm::PointerType>(type->params().back());
  // The last parameter must be a pointer.
  if (last == nullptr) return Refuse(*F);
  llvm::SmallVector<llvm::Type*, 4> params(type->params().begin(), type->params().end());
  // Variants are made for address spaces 0, 1 and 3; entries for other spaces are not touched.
  for (unsigned space : {0u, 1u, 3u}) {
    params.back() = llvm::PointerType::get(last->getPointerElementType(), space);
    auto* variantType = llvm::FunctionType::get(type->getReturnType(), params, false);
    llvm::Function* variant = nullptr;
    if (std::error_code ec = GetOrInsertDeclaration(names[space], variantType, variant))
      return ec;
    // When names[0] is F's own name and the type is unchanged, the lookup returns F itself, so
    // attributes are not copied onto it.
    if (variant != F) CopyFunctionAttributes(*F, *variant);
    variants[space] = variant;
  }
  return {};
}

std::error_code RSBuiltin::GenerateAtomicFuncAddrSpaceVariants(const llvm::Function* F,
                                                               const AddressSpaceNames& names,
                                                               AddressSpaceFunctions& variants) {
  llvm::FunctionType* type = F->getFunctionType();
  llvm::Type* i32 = builder_.getInt32Ty();
  // The function must return i32, take an i32 pointer first, and take only i32 after that.
  bool fits = type->getNumParams() != 0 && type->getReturnType() == i32 &&
              type->getParamType(0)->isPointerTy() &&
              type->getParamType(0)->getPointerElementType() == i32;
  for (unsigned i = 1; fits && i != type->getNumParams(); ++i)
    fits = type->getParamType(i) == i32;
  if (!fits) return Refuse(*F);
  llvm::SmallVector<llvm::Type*, 4> params(type->getNumParams(), i32);
  // Only address spaces 1 and 3 get variants; each is rebuilt as all-i32 parameters with the
  // pointer in that space.
  for (unsigned space : {1u, 3u}) {
    params.front() = llvm::PointerType::get(i32, space);
    llvm::Function* variant = nullptr;
    if (std::error_code ec = GetOrInsertDeclaration(
            names[space], llvm::FunctionType::get(type->getReturnType(), params, false),
            variant))
      return ec;
    CopyFunctionAttributes(*F, *variant);
    variants[space] = variant;
  }
  return {};
}

llvm::StringRef RSBuiltin::GetOpenCLAtomicFuncNamePrefix(llvm::StringRef name) {
  static constexpr std::pair<llvm::StringLiteral, llvm::StringLiteral> kPrefixes[] = {
      {"_Z10rsAtomicOrPV", "_Z9atomic_or"},    {"_Z11rsAtomicAddPV", "_Z10atomic_add"},
      {"_Z11rsAtomicAndPV", "_Z10atomic_and"}, {"_Z11rsAtomicMaxPV", "_Z10atomic_max"},
      {"_Z11rsAtomicMinPV", "_Z10atomic_min"}, {"_Z11rsAtomicSubPV", "_Z10atomic_sub"},
      {"_Z11rsAtomicXorPV", "_Z10atomic_xor"},
  };
  for (const auto& [renderScript, openCL] : kPrefixes)
    if (name.startswith(renderScript)) return openCL;
  // Returns an empty reference when no prefix matches; callers check for it.
  return {};
}

void RSBuiltin::GenerateLgammaFractFrexpSincosModfFuncName(llvm::StringRef name,
                                                           AddressSpaceNames& names) {
  // The lgamma and native_sincos prefixes are replaced, and everything after them is kept.
  std::string base = name.str();
  if (name.startswith("_Z6lgamma"))
    base = "_Z8lgamma_r" + name.drop_front(9).str();
  else if (name.startswith("_Z13native_sincos"))
    base = "_Z6sincos" + name.drop_front(17).str();
  names.fill(base);
  // After the first "P", or at the start of a name without one.
  const size_t pointer = base.find('P');
  const size_t at = pointer == std::string::npos ? 0 : pointer + 1;
  // Entries 0 and 2 keep the base name. For example, "_Z5fractfPf" gives names[1] =
  // "_Z5fractfPU3AS1f".
  names[1].insert(at, "U3AS1");
  names[3].insert(at, "U3AS3");
}

}  // namespace ostrel
