// OpenCL kernel prototypes: one reflection record per kernel slot.
#include <llvm/IR/Function.h>

#include "reflection_info_writer.h"
#include "transformer.h"

namespace ostrel {

// Functions that reach script globals receive them as parameters once the global context is
// built; until then no function reaches any, every kernel keeps its own parameters and its
// record lists no globals.
std::error_code Transformer::CreateOpenCLPrototype() { return CreateOpenCLKernelPrototype(); }

std::error_code Transformer::CreateOpenCLKernelPrototype() {
  for (size_t i = 0; i < kernels_.size(); ++i) {
    const llvm::Function* kernel = kernels_[i];
    const unsigned signature = signatures_[i];
    std::error_code ec;
    if (kernel == nullptr) {
      ec = reflectionWriter_.AddKernel("", {}, {}, {}, {}, {}, {}, 0, 0, false, false);
    } else {
      ec = reflectionWriter_.AddKernel(kernel->getName().str(), {}, {}, {}, {}, {}, {},
                                       signature & 0x01, (signature >> 1) & 0x01, false,
                                       (signature & 0x04) != 0);
    }
    if (ec) return ec;
  }
  return {};
}

}  // namespace ostrel
