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

// The parameter types an OpenCL built-in's mangled name spells, as LLVM writes them and
// separated by ", " ("<3 x float>, <3 x i32> addrspace(1)*"), for every OpenCL name the
// output may declare (the RS_OPENCL rows of the generated table); null for other names.
const char* OpenCLParameterSpelling(llvm::StringRef name);

class RSBuiltinAnalyzer {
 public:
  // True when the function's name is in either set; only the name counts.
  static bool IsRSBuiltin(const llvm::Function& function);
  static bool IsRSBuiltinName(llvm::StringRef name);
};

}  // namespace ostrel

#endif  // OSTREL_RS_BUILTIN_ANALYZER_H
