// The built-in signature fixer: its tables, the casts at the call sites and the new
// declarations.
#include "function_signature_fixer.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>

#include "kit/ir_test_kit.h"
#include "kit/translation.h"
#include "translation_error.h"

namespace ostrel {
namespace {

// The two triples choose between the 32-bit and the 64-bit input handling. Each case puts one of
// them before its script, and the fixer reads it from the parsed module.
constexpr const char* kTriple32 = "target triple = \"armv7-none-linux-gnueabi\"\n";
constexpr const char* kTriple64 = "target triple = \"aarch64-none-linux-gnueabi\"\n";

// The fixer builds three tables from the module's triple, read back through ArgumentTypes(k) for k
// from 0 to 2. spir64 gets the same sizes as the 64-bit triple, and a module with no triple at all
// gets the same sizes as the 32-bit one.
TEST(FunctionSignatureFixerTest, MapSizesPerInput) {
  const struct {
    const char* triple;
    // sizes[k] is the expected number of entries in table k for this triple.
    size_t sizes[3];
  } cases[] = {{kTriple32, {43, 11, 3}},
               {kTriple64, {194, 125, 13}},
               {"target triple = \"spir64-unknown-unknown\"\n", {194, 125, 13}},
               {"", {43, 11, 3}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.triple);
    // A fresh context per case keeps structure types made for one case out of the next, since
    // named structures belong to their context.
    llvm::LLVMContext context;
    std::unique_ptr<llvm::Module> module = testing::ParseIR(context, c.triple);
    ASSERT_TRUE(module);
    FunctionSignatureFixer fixer(*module);
    // Only the entry counts are compared here; the entries themselves are checked through the call
    // and declaration rewrites in the next test.
    for (unsigned k = 0; k < 3; ++k) EXPECT_EQ(fixer.ArgumentTypes(k).size(), c.sizes[k]);
  }
  // Every fixer makes its own matrix structures; a taken name gets a numbered variant.
  llvm::LLVMContext context;
  // Both fixers share this module and its context, so the second fixer's structure cannot take the
  // name the first one already holds.
  std::unique_ptr<llvm::Module> module = testing::ParseIR(context, kTriple32);
  FunctionSignatureFixer first(*module), second(*module);
  // The helper takes table 0's entry for the matrix get function and prints the type its pointer
  // parameter points to. at() throws if the name is absent, which fails the test.
  auto pointee = [](const FunctionSignatureFixer& fixer) {
    return testing::Print(*fixer.ArgumentTypes(0)
                               .at("_Z11rsMatrixGetPK12rs_matrix4x4jj")
                               ->getPointerElementType());
  };
  // The first fixer gets the plain name. The second gets the same body under a suffixed name, so
  // the two types stay distinct.
  EXPECT_EQ(pointee(first), "%struct.rs_matrix4x4_internal = type { [16 x float] }");
  EXPECT_EQ(pointee(second), "%struct.rs_matrix4x4_internal.2 = type { [16 x float] }");
}

// Each case parses the triple followed by its script and runs ValidateFuncSignatureAndUsage. It
// then looks for pieces that must be present or absent in the printed module, and finally runs the
// module check.
TEST(FunctionSignatureFixerTest, CallsAndDeclarations) {
  const struct {
    const char* what;
    const char* triple;
    const char* script;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  } cases[] = {
      {"32-bit input: small vectors keep their shape", kTriple32, R"(
define <2 x i8> @f(<2 x i8> %a) {
  %m = call <2 x i8> @_Z3maxDv2_cS_(<2 x i8> %a, <2 x i8> %a)
  ret <2 x i8> %m
}
declare <2 x i8> @_Z3maxDv2_cS_(<2 x i8>, <2 x i8>)
)",
       {"call <2 x i8> @_Z3maxDv2_cS_(<2 x i8> %a, <2 x i8> %a)"},
       {"bitcast"}},
      {"64-bit input: vectors arriving as integers are cast; attributes that a vector cannot "
       "carry go",
       kTriple64, R"(
define i16 @f(i16 %a, i16 %b) {
  %m = call i16 @_Z3maxDv2_cS_(i16 zeroext %a, i16 zeroext %b)
  ret i16 %m
}
declare i16 @_Z3maxDv2_cS_(i16 zeroext, i16 zeroext)
)",
       {"%1 = bitcast i16 %a to <2 x i8>", "%2 = bitcast i16 %b to <2 x i8>",
        "%m = call i16 @_Z3maxDv2_cS_(<2 x i8> %1, <2 x i8> %2)",
        "declare i16 @_Z3maxDv2_cS_(<2 x i8>, <2 x i8>)"},
       {"zeroext"}},
      {"64-bit input: only argument 1 of a large-result conversion", kTriple64, R"(
define void @f(<3 x i64>* %r, i32 %v) {
  call void @_Z13convert_long3Dv3_c(<3 x i64>* %r, i32 %v)
  ret void
}
declare void @_Z13convert_long3Dv3_c(<3 x i64>*, i32)
)",
       {"%1 = bitcast i32 %v to <4 x i8>",
        "call void @_Z13convert_long3Dv3_c(<3 x i64>* %r, <4 x i8> %1)"},
       {}},
      {"declared, never called, variadic: made anew and not variadic", kTriple64,
       "declare i32 @_Z5clampDv2_hS_S_(i16, i16, i16, ...)\n",
       {"declare i32 @_Z5clampDv2_hS_S_(<2 x i8>, <2 x i8>, <2 x i8>)"},
       {"..."}},
      {"a declaration shorter than its listed positions stays", kTriple64, R"(
define void @f(i16 %a) {
  %m = call i16 (i16, ...) @_Z3maxDv2_cS_(i16 %a)
  ret void
}
declare i16 @_Z3maxDv2_cS_(i16, ...)
)",
       {"declare i16 @_Z3maxDv2_cS_(i16, ...)"},
       {"bitcast"}},
      {"internal functions of a listed name stay", kTriple64, R"(
define internal i16 @_Z3maxDv2_cS_(i16 %a, i16 %b) {
  ret i16 %a
}
)",
       {"define internal i16 @_Z3maxDv2_cS_(i16 %a, i16 %b)"},
       {}},
      {"an argument of the right type is not cast", kTriple64, R"(
define <4 x i8> @f(<4 x i8> %c) {
  %p = call <4 x i8> @_Z17rsPackColorTo8888Dv3_f(<4 x float> zeroinitializer)
  %u = call <4 x float> @rsUnpackColor8888(<4 x i8> %c)
  ret <4 x i8> %p
}
declare <4 x i8> @_Z17rsPackColorTo8888Dv3_f(<4 x float>)
declare <4 x float> @rsUnpackColor8888(<4 x i8>)
)",
       {"call <4 x i8> @_Z17rsPackColorTo8888Dv3_f(<4 x float> zeroinitializer)",
        "call <4 x float> @rsUnpackColor8888(<4 x i8> %c)"},
       {"bitcast"}},
      {"matrices on every input", kTriple32, R"(
%struct.rs_matrix4x4 = type { [16 x float] }
%struct.rs_matrix2x2 = type { [4 x float] }
define float @f(%struct.rs_matrix4x4* %m, %struct.rs_matrix2x2* %n) {
  %v = call float @_Z11rsMatrixGetPK12rs_matrix4x4jj(%struct.rs_matrix4x4* %m, i32 0, i32 1)
  call void @_Z12rsMatrixLoadP12rs_matrix4x4PK12rs_matrix2x2(%struct.rs_matrix4x4* %m, %struct.rs_matrix2x2* %n)
  ret float %v
}
declare float @_Z11rsMatrixGetPK12rs_matrix4x4jj(%struct.rs_matrix4x4*, i32, i32)
declare void @_Z12rsMatrixLoadP12rs_matrix4x4PK12rs_matrix2x2(%struct.rs_matrix4x4*, %struct.rs_matrix2x2*)
)",
       {"%1 = bitcast %struct.rs_matrix4x4* %m to %struct.rs_matrix4x4_internal*",
        "call float @_Z11rsMatrixGetPK12rs_matrix4x4jj(%struct.rs_matrix4x4_internal* %1, "
        "i32 0, i32 1)",
        "call void @_Z12rsMatrixLoadP12rs_matrix4x4PK12rs_matrix2x2("
        "%struct.rs_matrix4x4_internal* %2, %struct.rs_matrix2x2_internal* %3)"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh context per case, so the names and types made for one script do not leak into the
    // next.
    llvm::LLVMContext context;
    std::unique_ptr<llvm::Module> module =
        testing::ParseIR(context, std::string(c.triple) + c.script);
    ASSERT_TRUE(module);
    FunctionSignatureFixer fixer(*module);
    // testing::Run returns both the error code and any diagnostic text. Success needs an empty
    // code and no text at all.
    const testing::Outcome outcome =
        testing::Run([&] { return fixer.ValidateFuncSignatureAndUsage(); });
    EXPECT_EQ(outcome.code, std::error_code());
    EXPECT_EQ(outcome.diagnostic, "");
    const std::string text = testing::Print(*module);
    // This is a substring search, so a piece may match inside a longer line. The whole module is
    // printed on failure.
    for (const std::string& line : c.present)
      EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    // An absent piece such as "bitcast" or "zeroext" must not occur anywhere in the module,
    // declarations included.
    for (const std::string& line : c.absent)
      EXPECT_EQ(text.find(line), std::string::npos) << line << "\n" << text;
    // The casts and the new declarations must still leave a module that passes the check, so an
    // empty report is expected.
    EXPECT_EQ(testing::CheckModule(*module), "");
  }
}

// Every refusal case here uses the 64-bit triple. Its table wants two-byte vectors, and a bit cast
// needs equal sizes, so a 32-bit argument cannot be cast. The fixer then fails with
// kFailedToTransformRSFunction and prints the refused call after "FATAL ERROR:".
TEST(FunctionSignatureFixerTest, CallsThatCannotTakeTheTypesAreRefused) {
  const struct {
    const char* what;
    const char* script;
    const char* diagnostic;
  } cases[] = {
      {"no bit cast of a 32-bit value gives two bytes", R"(
define void @f(i32 %a) {
  %m = call i16 @_Z3maxDv2_cS_(i32 %a, i32 %a)
  ret void
}
declare i16 @_Z3maxDv2_cS_(i32, i32)
)",
       "FATAL ERROR:   %m = call i16 @_Z3maxDv2_cS_(i32 %a, i32 %a)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    llvm::LLVMContext context;
    // The triple is prepended here rather than stored per case, because each refusal concerns the
    // 64-bit tables.
    std::unique_ptr<llvm::Module> module =
        testing::ParseIR(context, std::string(kTriple64) + c.script);
    ASSERT_TRUE(module);
    FunctionSignatureFixer fixer(*module);
    const testing::Outcome outcome =
        testing::Run([&] { return fixer.ValidateFuncSignatureAndUsage(); });
    EXPECT_EQ(outcome.code, std::error_code(TranslationError::kFailedToTransformRSFunction));
    // The diagnostic is compared whole, including the printed instruction's leading indentation
    // and the final newline.
    EXPECT_EQ(outcome.diagnostic, c.diagnostic);
  }
}

}  // namespace
}  // namespace ostrel
