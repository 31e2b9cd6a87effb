#include "metadata_reader.h"

#include <llvm/ADT/StringSet.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>

#include "translation_error.h"

namespace ostrel {

bool MetadataReader::EntryString(const llvm::MDNode* entry, llvm::StringRef& text) {
  if (entry == nullptr || entry->getNumOperands() == 0) return false;
  const auto* string = llvm::dyn_cast_or_null<llvm::MDString>(entry->getOperand(0).get());
  if (string == nullptr) return false;
  text = string->getString();
  return true;
}

bool MetadataReader::ParseSignature(llvm::StringRef text, uint32_t& signature) {
  if (text.empty() || text.find_first_not_of("0123456789") != llvm::StringRef::npos)
    return false;
  // getAsInteger refuses values that do not fit.
  return !text.getAsInteger(10, signature);
}

std::error_code MetadataReader::ValidateRSMetadata(std::vector<llvm::Function*>& kernels) {
  const llvm::NamedMDNode* names = module_.getNamedMetadata(kExportForeachNameMD);
  if (names == nullptr) return TranslationError::kMissingExportForeachNameMetadata;
  const llvm::NamedMDNode* signatures = module_.getNamedMetadata(kExportForeachMD);
  if (signatures == nullptr) return TranslationError::kMissingExportForeachMetadata;

  // The whole shape first: the transformation reads both nodes in parallel later on.
  if (names->getNumOperands() != signatures->getNumOperands())
    return TranslationError::kUnsupportedRenderScriptBitcode;
  llvm::StringSet<> seen;
  for (unsigned i = 0, e = names->getNumOperands(); i != e; ++i) {
    llvm::StringRef name, text;
    uint32_t signature = 0;
    if (!EntryString(names->getOperand(i), name) ||
        !EntryString(signatures->getOperand(i), text) || !ParseSignature(text, signature) ||
        !seen.insert(name).second)
      return TranslationError::kUnsupportedRenderScriptBitcode;
  }

  for (unsigned i = 0, e = names->getNumOperands(); i != e; ++i) {
    llvm::StringRef name;
    EntryString(names->getOperand(i), name);
    if (llvm::Function* kernel = module_.getFunction(name)) {
      kernels.push_back(kernel);
    } else if (name != "root") {
      return TranslationError::kMissingRenderScriptFunction;
    }
  }
  return {};
}

}  // namespace ostrel
