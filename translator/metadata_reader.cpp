#include "metadata_reader.h"

#include <llvm/ADT/StringSet.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>

#include "translation_error.h"

namespace ostrel {
namespace {

// The string that opens a metadata entry, or none when the entry does not start with one.
bool EntryString(const llvm::MDNode* entry, llvm::StringRef& text) {
  if (entry == nullptr || entry->getNumOperands() == 0) return false;
  const auto* string = llvm::dyn_cast_or_null<llvm::MDString>(entry->getOperand(0).get());
  if (string == nullptr) return false;
  text = string->getString();
  return true;
}

// A kernel signature: decimal digits only, fitting in 32 bits.
bool ParseSignature(llvm::StringRef text, uint32_t& signature) {
  if (text.empty() || text.find_first_not_of("0123456789") != llvm::StringRef::npos)
    return false;
  // getAsInteger refuses values that do not fit.
  return !text.getAsInteger(10, signature);
}

}  // namespace

std::error_code MetadataReader::ReadKernelEntries(std::vector<KernelEntry>& entries) const {
  const llvm::NamedMDNode* names = module_.getNamedMetadata(kExportForeachNameMD);
  if (names == nullptr) return TranslationError::kMissingExportForeachNameMetadata;
  const llvm::NamedMDNode* signatures = module_.getNamedMetadata(kExportForeachMD);
  if (signatures == nullptr) return TranslationError::kMissingExportForeachMetadata;
  if (names->getNumOperands() != signatures->getNumOperands())
    return TranslationError::kUnsupportedRenderScriptBitcode;
  for (unsigned i = 0, e = names->getNumOperands(); i != e; ++i) {
    KernelEntry entry{};
    llvm::StringRef text;
    if (!EntryString(names->getOperand(i), entry.name) ||
        !EntryString(signatures->getOperand(i), text) || !ParseSignature(text, entry.signature))
      return TranslationError::kUnsupportedRenderScriptBitcode;
    entries.push_back(entry);
  }
  return {};
}

std::error_code MetadataReader::ValidateRSMetadata(std::vector<llvm::Function*>& kernels) {
  // The whole shape first: the transformation reads both nodes in parallel later on.
  std::vector<KernelEntry> entries;
  if (std::error_code ec = ReadKernelEntries(entries)) return ec;
  llvm::StringSet<> seen;
  for (const KernelEntry& entry : entries)
    if (!seen.insert(entry.name).second) return TranslationError::kUnsupportedRenderScriptBitcode;

  for (const KernelEntry& entry : entries) {
    if (llvm::Function* kernel = module_.getFunction(entry.name)) {
      kernels.push_back(kernel);
    } else if (entry.name != "root") {
      return TranslationError::kMissingRenderScriptFunction;
    }
  }
  return {};
}

}  // namespace ostrel
