/*
 * Builds two name sets of RenderScript built-ins from the generated table, the pass-through names
 * and the conversion names, plus a table of OpenCL parameter spellings. Both sets are read-only
 * after static initialisation; IsRSBuiltin checks a function's name against both.
 */
#include "rs_builtin_analyzer.h"

#include <algorithm>
#include <iterator>
#include <utility>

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

constexpr std::pair<const char*, const char*> kOpenCLDeclarations[] = {
#define RS_OPENCL(name, params) {name, params},
#include "tables/rs_builtin_tables.def"
};

template <size_t N>
BuiltinNameSet MakeSet(const char* const (&names)[N]) {
  // A std::set keeps one copy of a name listed twice.
  return BuiltinNameSet(std::begin(names), std::end(names));
}

// Built by static initialisation, pass-through set first; only read afterwards.
const BuiltinNameSet passThroughBuiltins = MakeSet(kPassThroughNames);
const BuiltinNameSet conversionBuiltins = MakeSet(kConversionNames);

}  // namespace

const BuiltinNameSet& PassThroughBuiltins() { return passThroughBuiltins; }
const BuiltinNameSet& ConversionBuiltins() { return conversionBuiltins; }

const char* OpenCLParameterSpelling(llvm::StringRef name) {
  // The rows are sorted bytewise by name.
  const auto* row = std::lower_bound(
      std::begin(kOpenCLDeclarations), std::end(kOpenCLDeclarations), name,
      [](const auto& entry, llvm::StringRef key) { return llvm::StringRef(entry.first) < key; });
  // lower_bound gives the first row not less than the name, which may be a greater name, so
  // equality is checked before the row is used.
  if (row == std::end(kOpenCLDeclarations) || name != row->first) return nullptr;
  return row->second;
}

bool RSBuiltinAnalyzer::IsRSBuiltinName(llvm::StringRef name) {
  // A name in neither set gives false.
  return passThroughBuiltins.count(name) != 0 || conversionBuiltins.count(name) != 0;
}

bool RSBuiltinAnalyzer::IsRSBuiltin(const llvm::Function& function) {
  return IsRSBuiltinName(function.getName());
}

}  // namespace ostrel
