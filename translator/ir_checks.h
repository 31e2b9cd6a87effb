// Soundness checks of a module between stages.
#ifndef OSTREL_IR_CHECKS_H
#define OSTREL_IR_CHECKS_H

namespace llvm {
class Module;
}

namespace ostrel {

// Runs LLVM's verifier. When the module is broken, writes "FATAL ERROR: " and the
// verifier's report to the error stream and returns true.
bool ReportIfBroken(const llvm::Module& module);

}  // namespace ostrel

#endif  // OSTREL_IR_CHECKS_H
