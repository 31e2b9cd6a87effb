// Decides whether a script can be translated at all, before anything in it changes.
#ifndef OSTREL_ANALYZER_H
#define OSTREL_ANALYZER_H

#include <system_error>
#include <vector>

#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/DenseSet.h>
#include <llvm/Support/raw_ostream.h>

namespace llvm {
class Function;
class Module;
class StructType;
class Type;
class User;
class Value;
}  // namespace llvm

namespace ostrel {

// Writes "FATAL ERROR: " and the IR object as LLVM's printer writes it (a function with
// its body, a global or an instruction as its line of IR, a structure type with its body).
template <typename IRObject>
void ShowErrorMsg(const IRObject& object) {
  llvm::errs() << "FATAL ERROR: ";
  object.print(llvm::errs());
  llvm::errs() << "\n";
  llvm::errs().flush();
}

class Analyzer {
 public:
  Analyzer(bool disallow64BitOperations, llvm::Module& module);

  // Applies the rules in their fixed order and returns the first failure; most rules first
  // print the offending object.
  std::error_code CheckTranslationRequirements();

  std::error_code CheckSupportedTypes();
  std::error_code CheckLinkage();
  std::error_code CheckVisibility();
  std::error_code CheckParamsAttributes();
  std::error_code CheckSupportedFunctions();
  std::error_code CheckAntutuRSSupportFeatures() const;

  // True when a 64-bit type is reachable from `user` through operands: its own type, its
  // operands' types, and recursively the operands of operands that are instructions,
  // globals or constants. A phi node contributes its own type only.
  bool Search64BitOperations(const llvm::User& user);
  bool Contains64BitType(llvm::Type* type);

 private:
  std::error_code Check64BitOperations();
  std::error_code CheckKernelUsage() const;

  bool disallow64BitOperations_;
  llvm::Module& module_;
  std::vector<llvm::Function*> kernels_;
  // Values whose whole reachable set is known to be free of 64-bit types.
  llvm::DenseSet<const llvm::Value*> free64_;
  llvm::DenseMap<llvm::StructType*, bool> struct64_;
};

// Rules on the script's global variables.
class RSGlobalVariableAnalyzer {
 public:
  explicit RSGlobalVariableAnalyzer(llvm::Module& module) : module_(module) {}
  // No global of a pointer type the translation cannot pass to a kernel.
  std::error_code CheckSupportedTypes();
  // Every non-constant global has a name.
  std::error_code CheckGlobalNames();
  // Every global is defined here: one that is only declared has no value to translate and
  // would leave the output a global no driver resolves.
  std::error_code CheckGlobalDefinitions();
  // A structure is supported when no element (nested structures and arrays included) is a
  // pointer.
  bool CheckSupportedStructType(llvm::StructType* type);

 private:
  llvm::Module& module_;
  llvm::DenseMap<llvm::StructType*, bool> supported_;
};

}  // namespace ostrel

#endif  // OSTREL_ANALYZER_H
