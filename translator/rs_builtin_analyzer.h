// The RenderScript built-ins, known by their mangled names.
//
// Two process-wide name sets, built before main from the generated table
// tables/rs_builtin_tables.def: the pass-through set (built-ins the SPIR output keeps as
// calls of the same name) and the conversion set (built-ins the lowering replaces). No
// name is in both.
#ifndef OSTREL_RS_BUILTIN_ANALYZER_H
#define OSTREL_RS_BUILTIN_ANALYZER_H

#include <set>

#include <llvm/ADT/StringRef.h>

namespace llvm {
class Function;
}

namespace ostrel {

using BuiltinNameSet = std::set<llvm::StringRef>;

const BuiltinNameSet& PassThroughBuiltins();
const BuiltinNameSet& ConversionBuiltins();

class RSBuiltinAnalyzer {
 public:
  // True when the function's name is in either set; only the name counts.
  static bool IsRSBuiltin(const llvm::Function& function);
  static bool IsRSBuiltinName(llvm::StringRef name);
};

}  // namespace ostrel

#endif  // OSTREL_RS_BUILTIN_ANALYZER_H
