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
  std::error_code Optimize(OptLevel level);

 private:
  llvm::Module& module_;
};

}  // namespace ostrel

#endif  // OSTREL_OPTIMIZER_H
