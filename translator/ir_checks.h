// Soundness checks of a module between stages.
#ifndef OSTREL_IR_CHECKS_H
#define OSTREL_IR_CHECKS_H

#include <system_error>

#include "translation_error.h"

namespace llvm {
class Module;
class raw_ostream;
}  // namespace llvm

namespace ostrel {

// Runs LLVM's verifier, then the checks it leaves out with typed pointers: every load and
// every address computation (instruction or constant expression) agrees with the pointee
// type of its address, and no constant expression has an operand that is not a constant.
// LLVM's bitcode reader refuses modules that break these rules, so no output is ever
// written from such a module. When the module is broken, writes "FATAL ERROR: " and the
// report to the error stream and returns true.
bool ReportIfBroken(const llvm::Module& module);

// The typed-pointer checks alone: writes the first offence to `report` and returns true.
// Besides loads and address computations, the elements of constant arrays, structures and
// vectors must have the aggregate's element types.
bool HasTypedPointerMismatch(const llvm::Module& module, llvm::raw_ostream& report);

// The typed-pointer checks at the end of a stage: success, or the first offence written
// after "FATAL ERROR: " and `code`. The stages that rewrite types run it, so that a module
// the bitcode reader would refuse is caught where it was made.
std::error_code CheckTypedPointers(const llvm::Module& module, TranslationError code);

}  // namespace ostrel

#endif  // OSTREL_IR_CHECKS_H
