// The last stage of a translation: optimisation at the chosen level.
#ifndef OSTREL_OPTIMIZER_H
#define OSTREL_OPTIMIZER_H

#include <system_error>

#include "compiler.h"

namespace llvm {
class Module;
}

namespace ostrel {

class Optimizer {
 public:
  explicit Optimizer(llvm::Module& module) : module_(module) {}

  // The module was verified as it stands: at O0, where no pass runs, a module that the
  // kernels' linkage and the attribute removal leave unchanged is not verified again (the
  // verifier would give the same answer).
  void SetVerifiedAsIs() { verifiedAsIs_ = true; }

  // Runs LLVM's standard pipeline for the level (none at O0) between verifier passes, then
  // RemoveUnSupportedAttributes. A module the verifier passes find broken ends the process
  // through LLVM's fatal-error handling.
  std::error_code Optimize(OptLevel level);
  // Strips readonly, readnone, inreg and nest from every parameter, which the optimisation
  // may have added, then checks the module.
  std::error_code RemoveUnSupportedAttributes();

 private:
  std::error_code CheckKernels() const;

  llvm::Module& module_;
  bool verifiedAsIs_ = false;
};

}  // namespace ostrel

#endif  // OSTREL_OPTIMIZER_H
