#include "ir_checks.h"

#include <string>

#include <llvm/ADT/StringRef.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

namespace ostrel {

bool ReportIfBroken(const llvm::Module& module) {
  std::string report;
  llvm::raw_string_ostream os(report);
  if (!llvm::verifyModule(module, &os)) return false;
  os.flush();
  llvm::errs() << "FATAL ERROR: " << llvm::StringRef(report).rtrim() << "\n";
  llvm::errs().flush();
  return true;
}

}  // namespace ostrel
