#include "rs_builtin_analyzer.h"

#include <llvm/IR/Function.h>

namespace ostrel {
namespace {

constexpr const char* kPassThroughNames[] = {
#define RS_PASS(name) name,
#include "tables/rs_builtin_tables.def"
};

constexpr const char* kConversionNames[] = {
#define RS_CONV(name, handler) name,
#define RS_CONV_NOHANDLER(name) name,
#include "tables/rs_builtin_tables.def"
};

template <size_t N>
BuiltinNameSet MakeSet(const char* const (&names)[N]) {
  return BuiltinNameSet(std::begin(names), std::end(names));
}

// Built by static initialisation, pass-through set first; only read afterwards.
const BuiltinNameSet passThroughBuiltins = MakeSet(kPassThroughNames);
const BuiltinNameSet conversionBuiltins = MakeSet(kConversionNames);

}  // namespace

const BuiltinNameSet& PassThroughBuiltins() { return passThroughBuiltins; }
const BuiltinNameSet& ConversionBuiltins() { return conversionBuiltins; }

bool RSBuiltinAnalyzer::IsRSBuiltinName(llvm::StringRef name) {
  return passThroughBuiltins.count(name) != 0 || conversionBuiltins.count(name) != 0;
}

bool RSBuiltinAnalyzer::IsRSBuiltin(const llvm::Function& function) {
  return IsRSBuiltinName(function.getName());
}

}  // namespace ostrel
