/*
 * Pins the builtin name tables: the sizes of the pass-through and conversion sets and that they
 * share no name. It also checks how many .def rows name each conversion handler, which mangled
 * names fall in which set, and the OpenCL parameter-type spellings of the generated table.
 * IsRSBuiltinName is expected to equal membership in either set. IsRSBuiltin on a Function is
 * expected to look only at its name, not its signature or linkage.
 */
#include "rs_builtin_analyzer.h"

#include <map>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>

#include "kit/ir_test_kit.h"

namespace ostrel {
namespace {

TEST(RSBuiltinAnalyzerTest, SetSizesAndDisjointness) {
  // Fixed counts make any row added to or dropped from either table fail here.
  EXPECT_EQ(PassThroughBuiltins().size(), 761u);
  EXPECT_EQ(ConversionBuiltins().size(), 767u);
  // A name in both sets would be both kept and converted; none may be.
  for (llvm::StringRef name : PassThroughBuiltins())
    EXPECT_EQ(ConversionBuiltins().count(name), 0u) << name.str();
}

// The .def file is included with both macros defined as counters, so each row adds one to its
// handler's tally or to withoutHandler. The tallies in expected sum to 765; with the 2 rows
// without a handler that gives the 767 of ConversionBuiltins.
TEST(RSBuiltinAnalyzerTest, HandlerKeysOfTheConversionSet) {
  // The 765 handler keys per handler, and the two names without a handler.
  std::map<std::string, int> keys;
  int withoutHandler = 0;
// #handler stringises the handler token into its map key.
#define RS_CONV(name, handler) ++keys[#handler];
#define RS_CONV_NOHANDLER(name) ++withoutHandler;
#include "tables/rs_builtin_tables.def"
  const std::map<std::string, int> expected = {
      {"CreateReturnWithLargeTypeWrapper", 76}, {"rsVLoad", 72}, {"rsVLoadLarge", 18},
      {"rsVStore", 90}, {"rsGetElementAt", 3}, {"rsSetElementAt", 2},
      {"rsGetElementAt_typed", 102}, {"rsGetLargeElementAt", 18}, {"rsSetElementAt_typed", 120},
      {"rsYuv", 5}, {"rsGetDimX", 1}, {"rsGetDimY", 1}, {"rsGetDimZ", 1},
      {"rsAtomicArithmetic", 14}, {"rsAtomicDecOrInc", 4}, {"rsAtomicCas", 2},
      {"rsLgammaFractFrexpSincosModf", 24}, {"rsClamp", 6}, {"rsStep", 3}, {"rsRemquo", 4},
      {"rsSample", 2}, {"rsPackColorTo8888", 4}, {"rsUnpackColor8888", 1},
      {"rsNativeMath", 100}, {"rsIsObjectAllocation", 1}, {"rsSetObjectAllocation", 1},
      {"rsFrac", 1}, {"rsDebug", 46}, {"rsMatrix", 43},
  };
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(withoutHandler, 2);
}

TEST(RSBuiltinAnalyzerTest, Membership) {
  struct Case {
    const char* name;
    bool passThrough;
    bool conversion;
  };
  // Membership goes by the whole mangled name. The same function is in one set for one vector
  // width or argument order and in the other for another. rsUnpackColor8888 counts only unmangled,
  // and names in neither set, such as the double sqrt, must be refused.
  const Case cases[] = {
      {"_Z4sqrtf", true, false},
      {"_Z3madDv2_fS_S_", true, false},
      {"_Z8rsSample13rs_allocation10rs_samplerDv2_f", false, true},
      {"_Z17rsPackColorTo8888Dv4_f", false, true},
      {"_Z3maxDv3_lS_", false, true},
      {"_Z3maxDv2_lS_", true, false},
      {"_Z4stepDv2_ff", false, true},
      {"_Z4stepDv2_fS_", true, false},
      {"_Z4stepfDv2_f", true, false},
      {"_Z13rsClearObjectP13rs_allocation", false, true},
      {"rsUnpackColor8888", false, true},
      {"_Z17rsUnpackColor8888Dv4_h", false, false},
      {"_Z4sqrtd", false, false},
      {"_Z5clampDv3_lS_S_", false, true},
      {"_Z5clampDv2_lS_S_", true, false},
      {"_Z11rsMatrixGetPK12rs_matrix2x2jj", false, true},
      {"_Z20rsMatrixLoadMultiplyP12rs_matrix3x3PKS_S2_", false, true},
      {"_Z15rsMatrixInverseP12rs_matrix4x4", false, true},
      {"_Z13convert_char2Dv2_d", true, false},
      {"_Z15convert_double3Dv3_h", false, true},
      {"_Z7rsDebugPKcPK12rs_matrix4x4", false, true},
      {"_Z4sqrt", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PassThroughBuiltins().count(c.name) != 0, c.passThrough);
    EXPECT_EQ(ConversionBuiltins().count(c.name) != 0, c.conversion);
    // IsRSBuiltinName must agree with membership in either set.
    EXPECT_EQ(RSBuiltinAnalyzer::IsRSBuiltinName(c.name), c.passThrough || c.conversion);
  }
}

// The parameter types the generated table spells for the OpenCL names the output may
// declare: back-references, address spaces, qualifiers and the names the lowering makes.
TEST(RSBuiltinAnalyzerTest, ParameterTypesTheOpenCLNamesSpell) {
  // Each row pairs an OpenCL mangled name with the exact parameter list the generated table must
  // give for it.
  const std::pair<const char*, const char*> rows[] = {
      {"_Z3dotDv3_fS_", "<3 x float>, <3 x float>"},
      {"_Z3absDv3_s", "<3 x i16>"},
      {"_Z5clampDv2_ccc", "<2 x i8>, i8, i8"},
      {"_Z5clampDv4_mmm", "<4 x i64>, i64, i64"},
      {"_Z14convert_float3Dv3_l", "<3 x i64>"},
      {"_Z15convert_double4Dv4_d", "<4 x double>"},
      {"_Z4pownDv3_fDv3_i", "<3 x float>, <3 x i32>"},
      {"_Z4stepfDv3_f", "float, <3 x float>"},
      {"_Z3nanj", "i32"},
      {"_Z6sincosDv3_fPS_", "<3 x float>, <3 x float>*"},
      {"_Z6sincosDv3_fPU3AS1S_", "<3 x float>, <3 x float> addrspace(1)*"},
      {"_Z8lgamma_rDv2_fPU3AS3Dv2_i", "<2 x float>, <2 x i32> addrspace(3)*"},
      {"_Z6remquoDv3_fS_PU3AS1Dv3_i", "<3 x float>, <3 x float>, <3 x i32> addrspace(1)*"},
      {"_Z14atomic_cmpxchgPVU3AS3jjj", "i32 addrspace(3)*, i32, i32"},
      {"_Z11read_imagef11ocl_image2d11ocl_samplerDv2_f",
       "%opencl.image2d_t addrspace(1)*, i32, <2 x float>"},
      {"_Z13get_global_idj", "i32"},
  };
  for (const auto& [name, spelling] : rows) {
    // A null result means the name has no entry in the generated table.
    const char* found = OpenCLParameterSpelling(name);
    ASSERT_NE(found, nullptr) << name;
    EXPECT_STREQ(found, spelling) << name;
  }
  // RenderScript names, lowered to code of their own or renamed, are no OpenCL names.
  for (const char* name : {"_Z13native_sincosDv3_fPS_", "_Z6lgammafPi", "_Z11native_acosDv3_f",
                           "_Z4stepDv3_ff", "_Z11rsAtomicAddPVii", "rsUnpackColor8888", "_Z3dot"})
    EXPECT_EQ(OpenCLParameterSpelling(name), nullptr) << name;
}

// Only the function's name decides; a mismatched signature or internal linkage changes nothing.
TEST(RSBuiltinAnalyzerTest, OnlyTheFunctionNameCounts) {
  llvm::LLVMContext context;
  std::unique_ptr<llvm::Module> module = testing::ParseIR(context, R"(
declare double @_Z4sqrtf(i64)
define internal float @_Z5rsqrtf(float %v) {
  ret float %v
}
declare float @_Z4sqrtd(float)
)");
  ASSERT_TRUE(module);
  // Declared as double(i64), not float(float), and still recognised by name.
  EXPECT_TRUE(RSBuiltinAnalyzer::IsRSBuiltin(*module->getFunction("_Z4sqrtf")));
  EXPECT_TRUE(RSBuiltinAnalyzer::IsRSBuiltin(*module->getFunction("_Z5rsqrtf")));
  // A float signature does not help a name outside both sets.
  EXPECT_FALSE(RSBuiltinAnalyzer::IsRSBuiltin(*module->getFunction("_Z4sqrtd")));
}

}  // namespace
}  // namespace ostrel
