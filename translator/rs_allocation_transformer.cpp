/*
 * Rewrites the module's allocation handling in three steps that the caller runs in the order the
 * header gives. First, calls of built-ins that take handles are made to pass the allocation global
 * itself at each position listed in the rule table. Next, the handle globals are reshaped with a
 * freshly created descriptor type. Last, the allocation argument of each sampling call is swapped
 * for an OpenCL image global that mirrors it. The descriptor type and both image types are made
 * once and cached, and a module type of the same name is reused when its shape fits. The two
 * MirrorCLImage members reach the builder, module and descriptor type through their owner, and
 * every mirror they record also counts as a handle global.
 */
#include "rs_allocation_transformer.h"

#include <string>

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

#include "analyzer.h"
#include "ir_builder.h"
#include "rs_builtin_analyzer.h"

namespace ostrel {
namespace {

// The handle type's structure name and the error codes the base reports for this kind.
constexpr RSObjectTransformer::Kind kAllocationKind = {
    "struct.rs_allocation", TranslationError::kAmbiguousRSAllocationDeclaration,
    TranslationError::kMissingRSAllocationBitcast};

// Built-ins that take allocation handles, by key (BuiltinKey) and the argument positions
// of the handles. A rule matches by prefix or, where `exact`, by equality; the first match
// decides.
struct HandleRule {
  // Compared with the BuiltinKey of a function's name.
  const char* key;
  bool exact;
  // Handle positions; only the first argumentCount entries are read.
  unsigned arguments[2];
  unsigned argumentCount;
};

// Order matters because the first match wins. For example,
// "rsGetElementAt_double313rs_allocationj" also starts with the general prefix "rsGetElementAt_",
// so its row (handle at position 1) must come before that prefix's row (handle at position 0).
constexpr HandleRule kHandleRules[] = {
    // Large vectors come back through a result pointer in argument 0.
    {"rsAllocationVLoadX_double313rs_allocationj", false, {1}, 1},
    {"rsAllocationVLoadX_double413rs_allocationj", false, {1}, 1},
    {"rsAllocationVLoadX_long313rs_allocationj", false, {1}, 1},
    {"rsAllocationVLoadX_long413rs_allocationj", false, {1}, 1},
    {"rsAllocationVLoadX_ulong313rs_allocationj", false, {1}, 1},
    {"rsAllocationVLoadX_ulong413rs_allocationj", false, {1}, 1},
    {"rsGetElementAt_double313rs_allocationj", false, {1}, 1},
    {"rsGetElementAt_double413rs_allocationj", false, {1}, 1},
    {"rsGetElementAt_long313rs_allocationj", false, {1}, 1},
    {"rsGetElementAt_long413rs_allocationj", false, {1}, 1},
    {"rsGetElementAt_ulong313rs_allocationj", false, {1}, 1},
    {"rsGetElementAt_ulong413rs_allocationj", false, {1}, 1},
    {"rsSetObjectP13rs_allocationS_", true, {1}, 1},
    {"rsAllocationGetDimX13rs_allocation", false, {0}, 1},
    {"rsAllocationGetDimY13rs_allocation", false, {0}, 1},
    {"rsAllocationGetDimZ13rs_allocation", false, {0}, 1},
    {"rsAllocationVLoadX_", false, {0}, 1},
    {"rsAllocationVStoreX_", false, {0}, 1},
    {"rsGetElementAt13rs_allocationj", false, {0}, 1},
    {"rsGetElementAtYuv_uchar_", false, {0}, 1},
    {"rsGetElementAt_", false, {0}, 1},
    {"rsSetElementAt13rs_allocationPvj", false, {0}, 1},
    {"rsSetElementAt_", false, {0}, 1},
    {"sSample13rs_allocation10rs_sampler", false, {0}, 1},
    {"rsIsObject13rs_allocation", true, {0}, 1},
    // Not built-ins of this translator: only built-ins are classified, so these two never
    // match; they are kept so that the table stays the whole list of handle positions.
    {"rsAllocationCopy1DRange13rs_allocationjjjS_jj", true, {0, 4}, 2},
    {"rsAllocationCopy2DRange13rs_allocationjjj26rs_allocation_cubemap_facejjS_jjjS0_", true,
     {0, 7}, 2},
};

// Scans the rows in table order. It returns null when no row matches, and the caller then skips
// the function.
const HandleRule* FindHandleRule(llvm::StringRef key) {
  for (const HandleRule& rule : kHandleRules)
    if (rule.exact ? key == rule.key : key.startswith(rule.key)) return &rule;
  return nullptr;
}

}  // namespace

// `module` is dereferenced here, so it must not be null. The mirror helpers keep `this` to reach
// the builder, the module and the descriptor type.
RSAllocationTransformer::RSAllocationTransformer(const Target& target, IRBuilder& builder,
                                                 llvm::Module* module)
    : RSObjectTransformer(builder, *module, kAllocationKind),
      target_(target),
      image1D_(this),
      image2D_(this) {}

// Creates a new identified type every time. If the name is already taken, the context gives the
// new type a unique variant of it.
llvm::StructType* RSAllocationTransformer::CreateRSAllocationType() {
  llvm::SmallVector<llvm::Type*, 9> elements(8, builder_.getInt32Ty());
  elements.push_back(llvm::ArrayType::get(builder_.getInt8Ty(), 0));
  return llvm::StructType::create(builder_.getContext(), elements, "struct.rs_allocation");
}

llvm::StructType* RSAllocationTransformer::GetRSAllocationType() {
  if (allocationType_ != nullptr) return allocationType_;
  llvm::LLVMContext& context = builder_.getContext();
  llvm::StructType* existing = llvm::StructType::getTypeByName(context, "struct.rs_allocation");
  llvm::SmallVector<llvm::Type*, 9> elements(8, builder_.getInt32Ty());
  elements.push_back(llvm::ArrayType::get(builder_.getInt8Ty(), 0));
  // An existing structure is reused only if it is unpacked and has exactly eight i32 followed by
  // [0 x i8]. A packed structure, or one with other fields, is left alone and a new type is made.
  allocationType_ = existing != nullptr && !existing->isPacked() &&
                            existing->elements() == llvm::makeArrayRef(elements)
                        ? existing
                        : CreateRSAllocationType();
  return allocationType_;
}

llvm::StructType* RSAllocationTransformer::GetCLImageType(unsigned dimensions) {
  // Any count other than 1 gives the 2D type.
  return dimensions == 1 ? image1D_.GetImageType() : image2D_.GetImageType();
}

std::error_code RSAllocationTransformer::FixRSBuiltinFunctionType() {
  // Argument positions 0, 1, 4 and 7, each with its functions in module order.
  constexpr unsigned kPositions[] = {0, 1, 4, 7};
  // Functions are grouped by handle position, so every position-0 rewrite happens before any
  // position-1 rewrite. A rule with two positions puts its function in two lists, for example {0,
  // 4} goes into lists 0 and 2.
  std::vector<llvm::Function*> lists[4];
  for (llvm::Function& function : module_) {
    if (!RSBuiltinAnalyzer::IsRSBuiltin(function)) continue;
    const HandleRule* rule = FindHandleRule(BuiltinKey(function.getName()));
    if (rule == nullptr) continue;
    for (unsigned i = 0; i < rule->argumentCount; ++i)
      for (unsigned p = 0; p < 4; ++p)
        if (kPositions[p] == rule->arguments[i]) lists[p].push_back(&function);
  }
  // The first failure stops the step. Functions already rewritten stay rewritten.
  for (unsigned p = 0; p < 4; ++p)
    for (llvm::Function* function : lists[p])
      if (std::error_code ec = ReplaceRSAllocationBitCast(function, kPositions[p])) return ec;
  return {};
}

// Without an input handle type nothing changes: the descriptor is made by its first user.
std::error_code RSAllocationTransformer::ReshapeRSAllocationStruct() {
  // The factory stores the new type in allocationType_, so GetRSAllocationType returns it
  // afterwards without a lookup by name.
  return ReshapeHandleGlobals([this] { return allocationType_ = CreateRSAllocationType(); });
}

std::error_code RSAllocationTransformer::FixRSBuiltinTextureUsage() {
  std::vector<llvm::Function*> sampled1D, sampled2D;
  // Unlike FixRSBuiltinFunctionType, this step does not check IsRSBuiltin. A function matching
  // neither prefix is left as it is.
  for (llvm::Function& function : module_) {
    llvm::StringRef key = BuiltinKey(function.getName());
    if (key.startswith("sSample13rs_allocation10rs_samplerf")) sampled1D.push_back(&function);
    if (key.startswith("sSample13rs_allocation10rs_samplerDv2_f"))
      sampled2D.push_back(&function);
  }
  auto mirror = [](auto& image, llvm::Function* function) -> std::error_code {
    llvm::SmallVector<llvm::Use*, 8> uses;
    for (llvm::Use& use : function->uses()) uses.push_back(&use);
    for (llvm::Use* use : uses) {
      auto* call = llvm::dyn_cast<llvm::CallInst>(use->getUser());
      // Every use must be a direct call with at least one argument. Any other use is printed and
      // fails the whole step.
      if (call == nullptr || !call->isCallee(use) || call->arg_size() == 0) {
        ShowErrorMsg(*use->getUser());
        return TranslationError::kFailedToReplaceRSAllocation;
      }
      llvm::Value* argument = call->getArgOperand(0);
      auto* global = llvm::dyn_cast<llvm::GlobalVariable>(argument);
      // Argument 0 must be an allocation global of the descriptor type in address space 0;
      // otherwise GetOrCreateMirror gives null.
      llvm::GlobalVariable* mirrorGlobal =
          global != nullptr ? image.GetOrCreateMirror(global) : nullptr;
      if (mirrorGlobal == nullptr) {
        ShowErrorMsg(*argument);
        return TranslationError::kFailedToReplaceRSAllocation;
      }
      // Every argument equal to the global is swapped, not only argument 0.
      for (llvm::Use& arg : call->args())
        if (arg.get() == global) arg.set(mirrorGlobal);
    }
    return {};
  };
  // All 1D functions are handled before any 2D function. A global sampled both ways gets one
  // mirror of each kind.
  for (llvm::Function* function : sampled1D)
    if (std::error_code ec = mirror(image1D_, function)) return ec;
  for (llvm::Function* function : sampled2D)
    if (std::error_code ec = mirror(image2D_, function)) return ec;
  return {};
}

bool RSAllocationTransformer::IsHandleGlobal(const llvm::GlobalVariable& global) const {
  // Mirrors count as handle globals, so base processing treats them like the allocations they
  // mirror.
  return RSObjectTransformer::IsHandleGlobal(global) || image1D_.IsMirror(&global) ||
         image2D_.IsMirror(&global);
}

template <unsigned N>
llvm::StructType* RSAllocationTransformer::MirrorCLImage<N>::CreateCLImageType() {
  return llvm::StructType::create(owner_->builder_.getContext(),
                                  N == 1 ? "opencl.image1d_t" : "opencl.image2d_t");
}

template <unsigned N>
llvm::StructType* RSAllocationTransformer::MirrorCLImage<N>::GetImageType() {
  if (imageType_ != nullptr) return imageType_;
  llvm::StructType* existing = llvm::StructType::getTypeByName(
      owner_->builder_.getContext(), N == 1 ? "opencl.image1d_t" : "opencl.image2d_t");
  // Only an opaque structure of that name is reused. A non-opaque one leads to a new type under a
  // unique name.
  imageType_ = existing != nullptr && existing->isOpaque() ? existing : CreateCLImageType();
  return imageType_;
}

template <unsigned N>
llvm::GlobalVariable* RSAllocationTransformer::MirrorCLImage<N>::GetOrCreateMirror(
    llvm::GlobalVariable* global) {
  // Also reached for globals that are not allocations; null tells the caller to refuse.
  if (global->getAddressSpace() != 0 ||
      global->getValueType() != owner_->GetRSAllocationType())
    return nullptr;
  // Each global has at most one mirror per dimension count, and later requests reuse it.
  if (auto it = mirrorOf_.find(global); it != mirrorOf_.end()) return it->second;
  llvm::StructType* type = GetImageType();
  // Inserted just before the original global, with the same constness and linkage, in address
  // space 0.
  auto* mirror = new llvm::GlobalVariable(
      owner_->module_, type, global->isConstant(), global->getLinkage(),
      /*Initializer=*/nullptr, "", global, llvm::GlobalValue::NotThreadLocal, 0);
  // A zero initializer, so the mirror is a definition even when the original has none.
  mirror->setInitializer(llvm::Constant::getNullValue(type));
  // For example, global "in" gets the 2D mirror "in.mirror_2D".
  mirror->setName(global->getName() + ".mirror_" + std::to_string(N) + "D");
  mirror->copyAttributesFrom(global);
  mirrors_.insert(mirror);
  mirrorOf_[global] = mirror;
  return mirror;
}

// Explicit instantiations let other files call the members defined here through image1D() and
// image2D().
template class RSAllocationTransformer::MirrorCLImage<1u>;
template class RSAllocationTransformer::MirrorCLImage<2u>;

}  // namespace ostrel
