// Reads the RenderScript metadata of a script.
#ifndef OSTREL_METADATA_READER_H
#define OSTREL_METADATA_READER_H

#include <cstdint>
#include <system_error>
#include <vector>

#include <llvm/ADT/StringRef.h>

namespace llvm {
class Function;
class Module;
}  // namespace llvm

namespace ostrel {

// Names of the named metadata nodes that describe a script's kernels: one entry per
// kernel, in the same order, holding its name and its signature as decimal text.
inline constexpr llvm::StringLiteral kExportForeachNameMD = "#rs_export_foreach_name";
inline constexpr llvm::StringLiteral kExportForeachMD = "#rs_export_foreach";

class MetadataReader {
 public:
  // One entry of the kernel metadata: the kernel's name and its signature.
  struct KernelEntry {
    llvm::StringRef name;
    uint32_t signature;
  };

  explicit MetadataReader(llvm::Module& module) : module_(module) {}

  // Reads both kernel nodes in parallel into `entries`, in entry order. Both nodes must be
  // present ("missing ... metadata" otherwise) and of equal length, every entry must hold a
  // string and every signature a 32-bit decimal number ("unsupported renderscript bitcode"
  // otherwise).
  std::error_code ReadKernelEntries(std::vector<KernelEntry>& entries) const;

  // Fills `kernels` with the functions named by the kernel-name metadata, in entry order;
  // a missing "root" is skipped. Both kernel nodes must be present, of equal length, every
  // entry must hold a string, every signature a 32-bit decimal number and no name may
  // occur twice; otherwise the script is refused.
  std::error_code ValidateRSMetadata(std::vector<llvm::Function*>& kernels);

 private:
  llvm::Module& module_;
};

}  // namespace ostrel

#endif  // OSTREL_METADATA_READER_H
