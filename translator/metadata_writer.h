// The named metadata a SPIR 1.2 consumer expects: the kernels with the description of their
// arguments, the floating-point contraction switch, and the SPIR and OpenCL versions.
#ifndef OSTREL_METADATA_WRITER_H
#define OSTREL_METADATA_WRITER_H

#include <system_error>
#include <vector>

#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/StringRef.h>

namespace llvm {
class Function;
class MDNode;
class MDString;
class Module;
class Type;
}  // namespace llvm

namespace ostrel {

// The kernels of the output: one tuple per kernel, the function first.
inline constexpr llvm::StringLiteral kOpenCLKernelsMD = "opencl.kernels";

class MetadataWriter {
 public:
  explicit MetadataWriter(llvm::Module* module) : module_(module) {}

  // Erases every named metadata node of the module.
  std::error_code EraseAllNamedMD();
  // "opencl.kernels": one tuple per kernel (empty slots skipped): the function, then the
  // six argument descriptions.
  std::error_code CreateOpenCLKernelMetadata(const std::vector<llvm::Function*>& kernels);
  // "opencl.enable.FP_CONTRACT", without operands.
  std::error_code CreateOpenCLEnableFPContractMetadata();
  // "opencl.spir.version" and "opencl.ocl.version", each !{i32 1, i32 2}.
  std::error_code CreateOpenCLAndSPIRVersionMetadata();

  // Argument descriptions: the description's name, then one entry per parameter.
  llvm::MDNode* GetKernelArgAddressSpaceMetadata(llvm::Function* kernel);
  llvm::MDNode* GetKernelArgAccessQualMetadata(llvm::Function* kernel);
  llvm::MDNode* GetKernelArgTypeMetadata(llvm::Function* kernel);
  llvm::MDNode* GetKernelArgBaseTypeMetadata(llvm::Function* kernel);
  llvm::MDNode* GetKernelArgTypeQualMetadata(llvm::Function* kernel);
  llvm::MDNode* GetKernelArgNameMetadata(llvm::Function* kernel);

 private:
  // The type as LLVM's printer writes it, printed once per type: kernels share most of
  // their parameter types.
  llvm::MDString* TypeText(llvm::Type* type);

  llvm::Module* module_;
  llvm::DenseMap<llvm::Type*, llvm::MDString*> typeTexts_;
};

}  // namespace ostrel

#endif  // OSTREL_METADATA_WRITER_H
