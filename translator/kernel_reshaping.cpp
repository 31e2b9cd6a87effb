// Step 2 of the transformation: kernel signatures, blocked built-ins, helper functions and
// coordinate parameters.
#include <llvm/ADT/STLExtras.h>
#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

#include "analyzer.h"
#include "blocker.h"
#include "compiler.h"
#include "function_signature_fixer.h"
#include "ir_checks.h"
#include "ir_utils.h"
#include "metadata_reader.h"
#include "transformer.h"
#include "translation_error.h"

namespace ostrel {
namespace {

constexpr unsigned kInput = 0x01;
constexpr unsigned kOutput = 0x02;
constexpr unsigned kUserData = 0x04;
constexpr unsigned kIgnoredOldStyleBits = 0x18;
constexpr unsigned kNewStyle = 0x20;

bool IsCoordinateName(llvm::StringRef name) {
  return name == "x" || name == "y" || name == "z";
}

// The shapes the reshaping relies on: enough parameters for what the signature says,
// pointers where user data is passed, and 32-bit coordinates.
bool KernelShapeSupported(const llvm::Function& kernel, unsigned signature) {
  const unsigned params = kernel.arg_size();
  auto isPointer = [&](unsigned i) { return kernel.getArg(i)->getType()->isPointerTy(); };
  if ((signature & (kNewStyle | kOutput)) == (kNewStyle | kOutput) &&
      kernel.getReturnType()->isVoidTy() && params < 1)
    return false;
  const unsigned oldStyle = signature & ~kIgnoredOldStyleBits;
  if (oldStyle == (kInput | kOutput | kUserData) &&
      (params < 3 || !isPointer(1) || !isPointer(2)))
    return false;
  if ((oldStyle == (kInput | kUserData) || oldStyle == (kOutput | kUserData)) &&
      (params < 2 || !isPointer(1)))
    return false;
  for (const llvm::Argument& arg : kernel.args())
    if (IsCoordinateName(arg.getName()) && !arg.getType()->isIntegerTy(32)) return false;
  return true;
}

}  // namespace

std::error_code Transformer::ValidateAndReshapeRSFunctions() {
  if (std::error_code ec = ReshapeRSKernelSignature()) return ec;
  {
    Blocker blocker(module_, kernels_, deviceName_);
    if (std::error_code ec = blocker.BlockUnsupportedFuncs()) return ec;
  }
  if (std::error_code ec = RemoveRSHelperFunctions()) return ec;
  if (std::error_code ec = TransformRSKernelDimensionalArg()) return ec;
  return FixRSBuiltinSignatures();
}

// The built-ins' parameter types become those of the lowering and the helper bitcode.
std::error_code Transformer::FixRSBuiltinSignatures() {
  FunctionSignatureFixer fixer(module_);
  if (std::error_code ec = fixer.ValidateFuncSignatureAndUsage()) return ec;
  return CheckTypedPointers(module_, TranslationError::kFailedToTransformRSFunction);
}

std::error_code Transformer::ReshapeRSKernelSignature() {
  // The requirement checks have validated both nodes; a module that skipped them is
  // refused rather than read out of bounds.
  std::vector<MetadataReader::KernelEntry> entries;
  if (MetadataReader(module_).ReadKernelEntries(entries))
    return TranslationError::kUnsupportedRenderScriptBitcode;
  for (const auto& [name, signature] : entries) {
    llvm::Function* kernel = module_.getFunction(name);
    if (kernel != nullptr) {
      if (!KernelShapeSupported(*kernel, signature)) {
        ShowErrorMsg(*kernel);
        return TranslationError::kUnsupportedRenderScriptBitcode;
      }
      // A kernel is rebuilt by at most one of the two: an output returned by reference
      // needs bit 0x20, which makes the old-style classification leave the kernel alone.
      llvm::Function* reshaped = MakeReturnByReferenceArgLast(kernel, signature);
      if (reshaped == nullptr) return TranslationError::kUnsupportedRenderScriptBitcode;
      reshaped = CheckAndFixKernelType(reshaped, signature);
      if (reshaped == nullptr) {
        ShowErrorMsg(*kernel);  // unchanged: the ambiguity is found before any rebuild
        return TranslationError::kAmbiguousOldKernelSignature;
      }
      kernel = reshaped;
    }
    kernels_.push_back(kernel);
    signatures_.push_back(static_cast<uint8_t>(signature & 0xFF));
  }
  return {};
}

// A new-style kernel with an output that returns void carries its output by reference in
// its first parameter, which moves to the end.
llvm::Function* Transformer::MakeReturnByReferenceArgLast(llvm::Function* function,
                                                          unsigned signature) {
  if ((signature & (kNewStyle | kOutput)) != (kNewStyle | kOutput) ||
      !function->getReturnType()->isVoidTy() || function->arg_size() < 2)
    return function;
  llvm::SmallVector<unsigned, 8> kept;
  llvm::SmallVector<llvm::Type*, 8> types;
  for (unsigned i = 1; i < function->arg_size(); ++i) kept.push_back(i);
  kept.push_back(0);
  for (unsigned i : kept) types.push_back(function->getArg(i)->getType());
  return RebuildFunction(*function, kept, types);
}

llvm::Function* Transformer::CheckAndFixKernelType(llvm::Function* function,
                                                   unsigned signature) {
  const unsigned oldStyle = signature & ~kIgnoredOldStyleBits;
  llvm::Argument* userData = nullptr;
  if (oldStyle == (kInput | kOutput | kUserData)) {
    // Parameters 2 and 3 are both untyped pointers: the output is the one written through.
    if (HasWriteUsage(function->getArg(2)))
      userData = function->getArg(1);
    else if (HasWriteUsage(function->getArg(1)))
      userData = function->getArg(2);
    else
      return nullptr;
  } else if (oldStyle == (kInput | kUserData) || oldStyle == (kOutput | kUserData)) {
    userData = function->getArg(1);
  } else {
    return function;
  }
  return IdentifyKernelUserDataArg(function, userData);
}

// True when something writes through the value or through a value derived from it. Only
// stores count as writes.
bool Transformer::HasWriteUsage(llvm::Value* value) {
  // Users are visited once each, so cycles (through phi nodes, say) end.
  llvm::SmallPtrSet<llvm::Value*, 16> visited{value};
  llvm::SmallVector<llvm::Value*, 16> work{value};
  while (!work.empty()) {
    llvm::Value* current = work.pop_back_val();
    for (llvm::User* user : current->users()) {
      const auto* store = llvm::dyn_cast<llvm::StoreInst>(user);
      if (store != nullptr && store->getPointerOperand() == current) return true;
      if (visited.insert(user).second) work.push_back(user);
    }
  }
  return false;
}

// The user data moves to the end as a pointer to the old parameter's type. Its uses keep
// their type: they read the new parameter through a cast back to the old type.
llvm::Function* Transformer::IdentifyKernelUserDataArg(llvm::Function* function,
                                                       llvm::Argument* userData) {
  llvm::SmallVector<unsigned, 8> kept;
  llvm::SmallVector<llvm::Type*, 8> types;
  for (llvm::Argument& arg : function->args()) {
    if (&arg == userData) continue;
    kept.push_back(arg.getArgNo());
    types.push_back(arg.getType());
  }
  kept.push_back(userData->getArgNo());
  types.push_back(llvm::PointerType::get(userData->getType(), 0));
  return RebuildFunction(*function, kept, types);
}

std::error_code Transformer::RemoveRSHelperFunctions() {
  // A kernel is never a helper, whatever its name: its slot still points at it.
  const llvm::SmallPtrSet<llvm::Function*, 16> kernels(kernels_.begin(), kernels_.end());
  // Helpers still called are left to the cleaner, which removes them with their callers.
  for (llvm::Function& function : llvm::make_early_inc_range(module_))
    if (function.getName().startswith(".helper") && function.use_empty() &&
        !kernels.count(&function))
      function.eraseFromParent();
  // One pass in module order: a function that loses its last user to a later function of
  // this pass stays.
  for (llvm::Function& function : llvm::make_early_inc_range(module_))
    if (function.use_empty() && !kernels.count(&function)) function.eraseFromParent();
  return {};
}

// Kernel parameters named x, y and z become the work item's global ids.
std::error_code Transformer::TransformRSKernelDimensionalArg() {
  llvm::FunctionCallee getGlobalId = module_.getOrInsertFunction(
      "_Z13get_global_idj", builder_.getSizeType(), builder_.getInt32Ty());
  for (llvm::Function*& kernel : kernels_) {
    if (kernel == nullptr || kernel->empty()) continue;
    builder_.SetInsertPointAfterAllocaInsts(&kernel->getEntryBlock());
    llvm::SmallVector<unsigned, 8> kept;
    llvm::SmallVector<llvm::Type*, 8> types;
    for (llvm::Argument& arg : kernel->args()) {
      if (!IsCoordinateName(arg.getName())) {
        kept.push_back(arg.getArgNo());
        types.push_back(arg.getType());
        continue;
      }
      if (arg.use_empty()) continue;
      llvm::Value* id = builder_.CreateCall(
          getGlobalId, {builder_.getInt32(arg.getName().front() - 'x')});
      if (target_.id == TargetID::kSpir64)
        id = builder_.CreateIntCast(id, builder_.getInt32Ty(), /*isSigned=*/false);
      arg.replaceAllUsesWith(id);
    }
    if (kept.size() != kernel->arg_size()) kernel = RebuildFunction(*kernel, kept, types);
    if (kernel == nullptr) return TranslationError::kUnsupportedRenderScriptBitcode;
  }
  return {};
}

}  // namespace ostrel
