// Built-in signatures of the input ABI made those of the lowering and the helper bitcode:
// matrix arguments point to the translator's internal matrix structures, and on 64-bit
// inputs small vectors arrive in the shapes OpenCL expects.
#ifndef OSTREL_FUNCTION_SIGNATURE_FIXER_H
#define OSTREL_FUNCTION_SIGNATURE_FIXER_H

#include <map>
#include <system_error>

#include <llvm/ADT/StringRef.h>
#include <llvm/IR/IRBuilder.h>

namespace llvm {
class Function;
class Module;
class Type;
}  // namespace llvm

namespace ostrel {

class FunctionSignatureFixer {
 public:
  // Builds the types and fills the maps: table A (matrix built-ins) for every input, table
  // B (vector built-ins) as well when the input is not 32-bit.
  explicit FunctionSignatureFixer(llvm::Module& module);

  // Casts the listed arguments at every call of a listed external built-in and re-declares
  // it with the corrected parameter types. Success, or 22 (the call printed) for a call
  // with too few arguments or an argument that no bit cast turns into the type.
  std::error_code ValidateFuncSignatureAndUsage();
  std::error_code FixFuncArgType(llvm::Function* function, unsigned index, llvm::Type* type);
  void FixFuncSignature(llvm::Function* function);

  // The map of argument `index` (0 to 2): built-in name to the type that argument must have.
  const std::map<llvm::StringRef, llvm::Type*>& ArgumentTypes(unsigned index) const {
    return argumentTypes_[index];
  }

 private:
  llvm::Module& module_;
  llvm::IRBuilder<> builder_;
  std::map<llvm::StringRef, llvm::Type*> argumentTypes_[3];
};

}  // namespace ostrel

#endif  // OSTREL_FUNCTION_SIGNATURE_FIXER_H
