// Removes the functions that no kernel reaches.
#ifndef OSTREL_CLEANER_H
#define OSTREL_CLEANER_H

#include <vector>

#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/ValueHandle.h>

namespace llvm {
class Function;
class Module;
}  // namespace llvm

namespace ostrel {

class Cleaner {
 public:
  // `kernels` is the translation's kernel list; an empty slot is a null pointer.
  Cleaner(llvm::Module& module, const std::vector<llvm::Function*>& kernels)
      : module_(module), kernels_(kernels) {}

  // Deletes every function, declarations included, that no kernel reaches through calls. Functions reached during an earlier call are kept as well: the set of reached
  // functions only grows. A function nothing reaches whose address kept code still uses (a
  // stored or compared function address) cannot go: the first such use is reported with
  // "FATAL ERROR: " and false is returned, with nothing deleted. Uses in global
  // initialisers become null, and aliases of deleted functions go with them.
  [[nodiscard]] bool CleanUnusedFuncs();

  // Adds the function and every function it reaches through calls (of the function or of a
  // cast of it) to the set.
  void ReachedByKernel(llvm::Function* function);

  bool IsReached(const llvm::Function* function) const;

 private:
  // The functions each function calls, through a cast of the callee or not.
  using Callees = llvm::DenseMap<const llvm::Function*, llvm::SmallVector<llvm::Function*, 4>>;
  Callees CallGraph() const;

  // ReachedByKernel within one traversal: functions already in `walked` are not walked
  // again.
  void Reach(llvm::Function* function, const Callees& callees,
             llvm::SmallPtrSetImpl<llvm::Function*>& walked);

  llvm::Module& module_;
  const std::vector<llvm::Function*>& kernels_;
  // Keyed by address; the handle turns null when its function is deleted, so that another
  // function made later at the same address does not count as reached.
  llvm::DenseMap<const llvm::Function*, llvm::WeakVH> reached_;
};

}  // namespace ostrel

#endif  // OSTREL_CLEANER_H
