/*
 * Picks the blocked built-in names for the device and empties the kernel slots whose kernels call
 * one of them, directly or through other functions. It then hands over to the cleaner, which
 * deletes what no kept kernel reaches. The cleaner holds the same kernel vector by reference, so
 * the emptied slots decide what it walks from.
 */
#include "blocker.h"

#include <algorithm>
#include <iterator>

#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

#include "translation_error.h"

namespace ostrel {
namespace {

// Filled by expanding the RS_BLOCK_CPU entries of the shared table file.
constexpr const char* kCorvexaCpuBlocked[] = {
#define RS_BLOCK_CPU(name) name,
#include "tables/rs_builtin_tables.def"
};

constexpr const char* kTarnquilGpuBlocked[] = {
#define RS_BLOCK_GPU(name) name,
#include "tables/rs_builtin_tables.def"
};

template <size_t N>
std::vector<llvm::StringRef> Names(const char* const (&names)[N]) {
  // The StringRefs point at static literals, so they stay valid for the Blocker's whole life.
  return std::vector<llvm::StringRef>(std::begin(names), std::end(names));
}

std::vector<llvm::StringRef> BlockedNames(llvm::StringRef deviceName) {
  if (deviceName == kCorvexaCpuDevice) return Names(kCorvexaCpuBlocked);
  if (deviceName == kTarnquilGpuDevice) return Names(kTarnquilGpuBlocked);
  return {};
}

}  // namespace

Blocker::Blocker(llvm::Module& module, std::vector<llvm::Function*>& kernels,
                 llvm::StringRef deviceName)
    : module_(module),
      kernels_(kernels),
      blocked_(BlockedNames(deviceName)),
      cleaner_(module, kernels) {}

std::error_code Blocker::BlockUnsupportedFuncs() {
  // A blocked name the module does not contain gives null, which InvalidateKernels ignores.
  for (llvm::StringRef name : blocked_) InvalidateKernels(module_.getFunction(name));
  // Checked before cleaning, because with every slot empty the cleaner would delete every
  // function.
  if (std::none_of(kernels_.begin(), kernels_.end(),
                   [](const llvm::Function* kernel) { return kernel != nullptr; }))
    return TranslationError::kMissingKernel;
  if (!cleaner_.CleanUnusedFuncs()) return TranslationError::kUnsupportedRenderScriptBitcode;
  return {};
}

void Blocker::InvalidateKernels(llvm::Function* function) {
  if (function == nullptr) return;
  // The first slot of each kernel, found once rather than by a search per function.
  llvm::DenseMap<llvm::Function*, size_t> firstSlot;
  // try_emplace keeps the earliest slot. A kernel listed at slots 1 and 3 maps to 1, so this call
  // empties only slot 1.
  for (size_t slot = 0; slot < kernels_.size(); ++slot)
    if (kernels_[slot] != nullptr) firstSlot.try_emplace(kernels_[slot], slot);
  // Each function is visited once, so recursion in the call graph ends.
  llvm::SmallPtrSet<llvm::Function*, 16> visited{function};
  llvm::SmallVector<llvm::Function*, 16> work{function};
  while (!work.empty()) {
    llvm::Function* current = work.pop_back_val();
    // A kernel's own callers are not followed, so reaching a kernel ends that path.
    if (auto slot = firstSlot.find(current); slot != firstSlot.end()) {
      kernels_[slot->second] = nullptr;
      continue;
    }
    // Only calls pass a block on; a stored or cast function address does not.
    for (llvm::User* user : current->users()) {
      auto* call = llvm::dyn_cast<llvm::CallInst>(user);
      if (call == nullptr) continue;
      llvm::Function* caller = call->getFunction();
      if (visited.insert(caller).second) work.push_back(caller);
    }
  }
}

}  // namespace ostrel
