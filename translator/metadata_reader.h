// Reads the RenderScript metadata of a script.
#ifndef OSTREL_METADATA_READER_H
#define OSTREL_METADATA_READER_H

#include <cstdint>
#include <system_error>
#include <vector>

#include <llvm/ADT/StringRef.h>

namespace llvm {
class Function;
class MDNode;
class Module;
}  // namespace llvm

namespace ostrel {

// Names of the named metadata nodes that describe a script's kernels: one entry per
// kernel, in the same order, holding its name and its signature as decimal text.
inline constexpr llvm::StringLiteral kExportForeachNameMD = "#rs_export_foreach_name";
inline constexpr llvm::StringLiteral kExportForeachMD = "#rs_export_foreach";

class MetadataReader {
 public:
  explicit MetadataReader(llvm::Module& module) : module_(module) {}

  // Fills `kernels` with the functions named by the kernel-name metadata, in entry order;
  // a missing "root" is skipped. Both kernel nodes must be present, of equal length, every
  // entry must hold a string, every signature a 32-bit decimal number and no name may
  // occur twice; otherwise the script is refused.
  std::error_code ValidateRSMetadata(std::vector<llvm::Function*>& kernels);

  // The string that opens a metadata entry, or none when the entry does not start with one.
  static bool EntryString(const llvm::MDNode* entry, llvm::StringRef& text);
  // A kernel signature: decimal digits only, fitting in 32 bits.
  static bool ParseSignature(llvm::StringRef text, uint32_t& signature);

 private:
  llvm::Module& module_;
};

}  // namespace ostrel

#endif  // OSTREL_METADATA_READER_H
