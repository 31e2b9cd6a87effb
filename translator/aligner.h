// Gives the module's globals and memory intrinsics explicit alignments, so that a SPIR
// consumer never has to guess them.
#ifndef OSTREL_ALIGNER_H
#define OSTREL_ALIGNER_H

#include <system_error>

#include <llvm/IR/DataLayout.h>
#include <llvm/IR/InstVisitor.h>

namespace llvm {
class Module;
}

namespace ostrel {

struct Target;

class Aligner : public llvm::InstVisitor<Aligner> {
 public:
  explicit Aligner(const Target& target);

  // Globals without an alignment get the preferred alignment of their type under the
  // target's data layout. Allocas, loads and stores always carry one in LLVM 14 (the reader
  // fills it in) and keep it; memory intrinsics are visited below.
  std::error_code Align(llvm::Module& module);

  // A memcpy, memmove or memset pointer without an alignment gets the alignment that can be
  // proven for it (at least 1): claiming more than holds would be undefined behaviour.
  void visitMemIntrinsic(llvm::MemIntrinsic& intrinsic);

 private:
  llvm::DataLayout dataLayout_;
};

}  // namespace ostrel

#endif  // OSTREL_ALIGNER_H
