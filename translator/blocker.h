// Empties the kernel slots whose kernels reach a built-in the chosen OpenCL device cannot
// run, then removes what no remaining kernel reaches.
#ifndef OSTREL_BLOCKER_H
#define OSTREL_BLOCKER_H

#include <system_error>
#include <vector>

#include <llvm/ADT/StringRef.h>

#include "cleaner.h"

namespace llvm {
class Function;
class Module;
}  // namespace llvm

namespace ostrel {

// The OpenCL devices that have built-ins blocked.
inline constexpr char kCorvexaCpuDevice[] = "Corvexa CPU";
inline constexpr char kTarnquilGpuDevice[] = "CVX_GPU Tarnquil 650";

class Blocker {
 public:
  // The device name selects the list of blocked built-ins: kCorvexaCpuDevice or
  // kTarnquilGpuDevice, compared exactly; any other name blocks nothing.
  Blocker(llvm::Module& module, std::vector<llvm::Function*>& kernels,
          llvm::StringRef deviceName);

  // Empties the slots of kernels that reach a blocked built-in through calls, then deletes
  // the functions that no remaining kernel reaches. Fails with "missing kernel" when no
  // kernel is left (also for a script without kernels), and with "unsupported renderscript
  // bitcode" when kept code still uses the address of a function to delete.
  std::error_code BlockUnsupportedFuncs();

  // Empties the first slot holding `function` when it is a kernel; otherwise does the same,
  // in turn, for every function that calls it.
  void InvalidateKernels(llvm::Function* function);

  const std::vector<llvm::StringRef>& blockedNames() const { return blocked_; }

 private:
  llvm::Module& module_;
  std::vector<llvm::Function*>& kernels_;
  std::vector<llvm::StringRef> blocked_;
  Cleaner cleaner_;
};

}  // namespace ostrel

#endif  // OSTREL_BLOCKER_H
