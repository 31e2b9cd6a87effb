/*
 * Exercises the analyzer's translation checks and the metadata reader's kernel list on small IR
 * scripts. Each analyzer case starts from one accepted script: a kernel @root that makes the six
 * built-in calls, plus metadata naming it as the only kernel. Script's helpers replace a single
 * part of that script, so one change decides whether the check passes. A case gives the expected
 * translation error as a number, the 64-bit flag, and the start of the one diagnostic the analyzer
 * writes to stderr. The metadata test instead parses only kernel metadata next to a defined @blur
 * and a declared @decl, and compares the kernel names it gets back when reading succeeds.
 */
#include "analyzer.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>

#include "kit/ir_test_kit.h"
#include "metadata_reader.h"
#include "translation_error.h"

namespace ostrel {
namespace {

// Names @root as the only kernel, with signature text "35"; every Script uses this unless a case
// sets its own metadata.
constexpr const char* kMetadata = R"(
!\23rs_export_foreach_name = !{!0}
!\23rs_export_foreach = !{!1}
!0 = !{!"root"}
!1 = !{!"35"}
)";

// The six calls a kernel must make, with `extra` in between.
std::string GateCalls(const std::string& extra = "", const std::string& skip = "") {
  // skip names one call to leave out: "atan" drops the _Z4atanf call, and any other name leaves
  // all six in place.
  std::string calls;
  auto add = [&](const std::string& name, const std::string& line) {
    if (name != skip) calls += line + "\n";
  };
  // The insertelement is never skipped, because both the mad and the rsSample calls read %uv0.
  calls += "  %uv0 = insertelement <2 x float> undef, float %v, i32 0\n";
  add("mad", "  %uv = call <2 x float> @_Z3madDv2_fS_S_(<2 x float> %uv0, <2 x float> %uv0, "
             "<2 x float> %uv0)");
  add("rsSample", "  %t = call <4 x float> @_Z8rsSample13rs_allocation10rs_samplerDv2_f("
                  "[1 x i32] zeroinitializer, [1 x i32] zeroinitializer, <2 x float> %uv0)");
  add("rsqrt", "  %a = call float @_Z5rsqrtf(float %v)");
  add("sqrt", "  %b = call float @_Z4sqrtf(float %v)");
  add("atan", "  %c = call float @_Z4atanf(float %v)");
  // extra lands after the atan call and before the pack call, so the pack call always ends the
  // sequence.
  calls += extra;
  add("pack", "  %out = call <4 x i8> @_Z17rsPackColorTo8888Dv4_f(<4 x float> zeroinitializer)");
  return calls;
}

// A script whose one kernel passes every check; each case changes one part of it.
struct Script {
  // Placed after the rs_allocation type and before the kernel, so a case can define types here
  // that the kernel and later functions use.
  std::string globals;
  std::string body;  // instructions at the start of the kernel
  std::string functions;
  std::string kernelAttributes;
  std::string kernel;  // replaces the whole kernel when set
  // kMetadata by default, so every Script names @root as a kernel unless a case replaces it.
  std::string metadata = kMetadata;

  std::string Text() const {
    // rs_allocation is always declared, so globals can use it, and the Kernel cases can pass it to
    // rsSample as an array.
    std::string text = "%struct.rs_allocation = type { i32* }\n" + globals + "\n";
    // Without a replacement the kernel is @root(float %v, i32 %x), with body first and then the
    // six calls from GateCalls, so body instructions may use both %v and %x.
    if (kernel.empty()) {
      text += "define void @root(float %v, i32 %x) " + kernelAttributes + " {\nentry:\n" + body +
              GateCalls() + "  ret void\n}\n";
    } else {
      text += kernel;
    }
    // The six built-in declarations and a sin declaration follow the kernel, so every script can
    // call them; functions and then the metadata close the text.
    return text + testing::kGateDeclarations + "declare float @_Z3sinf(float)\n" + functions +
           metadata;
  }
};

// A script that differs from the accepted one in one part.
Script With(std::string Script::*part, std::string text) {
  // Starts from the accepted script, so only the one member that is named changes.
  Script s;
  // part is a pointer to a std::string member, such as &Script::body, and selects which part to
  // replace.
  s.*part = std::move(text);
  return s;
}
// Each wrapper fixes the member, so a case reads Body("...") instead of naming the member pointer.
Script Globals(std::string text) { return With(&Script::globals, std::move(text)); }
Script Body(std::string text) { return With(&Script::body, std::move(text)); }
Script Functions(std::string text) { return With(&Script::functions, std::move(text)); }
Script Kernel(std::string text) { return With(&Script::kernel, std::move(text)); }

// DeepAddChain(2) yields %d0 = add %x, %x, then %d1 = add %d0, %d0, then %d2 = add %d1, %d1: depth
// + 1 instructions, each using the previous result twice.
std::string DeepAddChain(int depth) {
  std::string body = "  %d0 = add i32 %x, %x\n";
  // Because each value is used twice, a walk that followed every operand without remembering the
  // values it had visited would take about 2^60 steps on the 60-deep case.
  for (int i = 1; i <= depth; ++i)
    body += "  %d" + std::to_string(i) + " = add i32 %d" + std::to_string(i - 1) + ", %d" +
            std::to_string(i - 1) + "\n";
  return body;
}

// Each %Si holds two %S(i-1), so %S40 reaches %S0 along 2^40 member paths while only 41 types are
// defined; the case expects the 64-bit walk to finish and accept it.
Script DeeplyNestedStructures(int depth) {
  Script s;
  s.globals = "%S0 = type { float }\n";
  for (int i = 1; i <= depth; ++i)
    s.globals += "%S" + std::to_string(i) + " = type { %S" + std::to_string(i - 1) + ", %S" +
                 std::to_string(i - 1) + " }\n";
  const std::string top = "%S" + std::to_string(depth);
  s.globals += "@gNested = internal global " + top + " zeroinitializer\n";
  // The getelementptr puts a use of @gNested into the kernel body, so the nested type is met while
  // the kernel is examined.
  s.body = "  %n = getelementptr " + top + ", " + top + "* @gNested, i32 0, i32 0\n";
  return s;
}

// The result a case expects: success for code 0, else that translation error.
void ExpectCode(const std::error_code& ec, int code) {
  // Code 0 means success. Any other number is cast to TranslationError and must match exactly,
  // with the message printed on a mismatch.
  if (code == 0) {
    EXPECT_FALSE(ec) << ec.message();
  } else {
    EXPECT_EQ(ec, std::error_code(static_cast<TranslationError>(code))) << ec.message();
  }
}

struct Case {
  const char* what;
  Script script;
  // Passed to the Analyzer as its first argument. The two sext cases differ only here: false
  // expects 0 and true expects 16.
  bool disallow64Bit;
  int code;                // 0: accepted
  const char* diagnostic;  // what the error stream begins with; "" for nothing at all
};

// Cases are built at run time because some scripts are assembled by lambdas and by string
// concatenation.
std::vector<Case> Cases() {
  return {
      {"accepted", Script(), false, 0, ""},
      // The 64-bit ban.
      {"64-bit arithmetic without the ban", Body("  %w = sext i32 %x to i64\n"), false, 0, ""},
      {"64-bit arithmetic under the ban", Body("  %w = sext i32 %x to i64\n"), true, 16, ""},
      {"pointer to a double global under the ban",
       [] {
         // The double global is reached only through a bitcast to i32*, yet the case expects the
         // same code as the sext under the ban.
         Script s = Body("  %p = bitcast double* @gD to i32*\n  store i32 0, i32* %p\n");
         s.globals = "@gD = common global double 0.0, align 8\n";
         return s;
       }(),
       true, 16, ""},
      {"double pointer outside address space 0 under the ban",
       Body("  %p = bitcast float addrspace(1)* null to double addrspace(1)*\n"), true, 0, ""},
      {"64-bit member reached through cyclic initialisers",
       [] {
         // @gA's initializer points at @gB and @gB's points at @gA; the i64 members are met while
         // following that cycle, and the case expects the ban's code.
         Script s = Body("  %l = load i8*, i8** getelementptr ({ i8*, i64 }, { i8*, i64 }* @gA, "
                         "i32 0, i32 0)\n");
         s.globals =
             "@gA = internal global { i8*, i64 } { i8* bitcast ({ i8*, i64 }* @gB to i8*), i64 1 }\n"
             "@gB = internal global { i8*, i64 } { i8* bitcast ({ i8*, i64 }* @gA to i8*), i64 2 }\n";
         return s;
       }(),
       true, 16, ""},
      {"cyclic initialisers without 64-bit types end the walk",
       [] {
         // The same cycle without any i64 is expected to be accepted, so the walk has to stop at a
         // global it has already seen rather than loop.
         Script s = Body("  %l = load i8*, i8** @gA\n");
         s.globals = "@gA = internal global i8* bitcast (i8** @gB to i8*)\n"
                     "@gB = internal global i8* bitcast (i8** @gA to i8*)\n";
         return s;
       }(),
       true, 0, ""},
      {"60-deep add chain under the ban", Body(DeepAddChain(60)), true, 0, ""},
      {"40-deep nested structures under the ban", DeeplyNestedStructures(40), true, 0, ""},
      // Object types.
      {"longer name beginning with struct.rs_program",
       Globals("%struct.rs_program_store_x = type { i32 }\n"
               "@gP = common global %struct.rs_program_store_x zeroinitializer\n"),
       false, 11, "FATAL ERROR: %struct.rs_program_store_x = type { i32 }\n"},
      {"rs_element", Globals("%struct.rs_element = type { i32* }\n@gE = common global %struct.rs_element* null\n"),
       false, 11, "FATAL ERROR: %struct.rs_element = type { i32* }\n"},
      // Linkage and visibility.
      {"weak function", Functions("define weak void @h() {\n  ret void\n}\n"), false, 7,
       "FATAL ERROR: define weak void @h() {\n"},
      {"linkonce_odr global", Globals("@g = linkonce_odr global i32 0\n"), false, 7,
       "FATAL ERROR: @g = linkonce_odr global i32 0\n"},
      {"weak alias", Globals("@g = internal global i32 0\n@a = weak alias i32, i32* @g\n"), false, 7,
       "FATAL ERROR: @a = weak alias i32, i32* @g\n"},
      {"allowed linkages",
       Globals("@g1 = internal global i32 0\n@g2 = private global i32 0\n@g3 = common global i32 0\n"
               "@g4 = available_externally global i32 0\n@g5 = global i32 0\n"),
       false, 0, ""},
      {"protected function", Functions("define protected void @h() {\n  ret void\n}\n"), false,
       12, "FATAL ERROR: define protected void @h() {\n"},
      // Parameters and functions.
      {"nest parameter", Functions("define internal void @h(i8* nest %p) {\n  ret void\n}\n"),
       false, 8, "FATAL ERROR: define internal void @h(i8* nest %p) {\n"},
      {"declared user function", Functions("declare void @external()\n"), false, 4,
       "FATAL ERROR: declare void @external()\n"},
      {"declared debug intrinsic",
       Functions("declare void @llvm.dbg.value(metadata, metadata, metadata)\n"), false, 4,
       "FATAL ERROR: ; Function Attrs: nofree nosync nounwind readnone speculatable willreturn\n"
       "declare void @llvm.dbg.value(metadata, metadata, metadata)"},
      {"memcpy, memset and lifetime declarations",
       Functions("declare void @llvm.memcpy.p0i8.p0i8.i32(i8*, i8*, i32, i1)\n"
                 "declare void @llvm.memset.p0i8.i32(i8*, i8, i32, i1)\n"
                 "declare void @llvm.lifetime.start.p0i8(i64, i8*)\n"),
       false, 0, ""},
      {"noreturn function", Functions("define internal void @h() noreturn {\n  unreachable\n}\n"),
       false, 5, "FATAL ERROR: ; Function Attrs: noreturn\n"},
      {"alignstack on the kernel", With(&Script::kernelAttributes, "alignstack(8)"),
       false, 5, "FATAL ERROR: ; Function Attrs: alignstack(8)\n"},
      {"optsize on a built-in declaration", Functions("declare float @_Z3cosf(float) optsize\n"),
       false, 5, "FATAL ERROR: ; Function Attrs: optsize\ndeclare float @_Z3cosf(float)"},
      {"sspstrong is allowed", With(&Script::kernelAttributes, "sspstrong"),
       false, 0, ""},
      // Instructions.
      {"atomic load", Body("  %l = load atomic i32, i32* null seq_cst, align 4\n"), false, 6,
       "FATAL ERROR:   %l = load atomic i32, i32* null seq_cst, align 4\n"},
      {"store of a global into a global",
       [] {
         // The expected diagnostic prints the store with align 8, which the parser fills in
         // because the script gives no alignment.
         Script s = Body("  store i32* @gI, i32** @gPI\n");
         s.globals = "@gI = internal global i32 0\n@gPI = internal global i32* null\n";
         return s;
       }(),
       false, 6, "FATAL ERROR:   store i32* @gI, i32** @gPI, align 8\n"},
      {"ptrtoint", Body("  %i = ptrtoint i32* null to i32\n"), false, 6,
       "FATAL ERROR:   %i = ptrtoint i32* null to i32\n"},
      {"fence", Body("  fence seq_cst\n"), false, 6, "FATAL ERROR:   fence seq_cst\n"},
      {"inline assembly", Body("  call void asm sideeffect \"nop\", \"\"()\n"), false, 6,
       "FATAL ERROR:   call void asm sideeffect \"nop\", \"\"()\n"},
      {"call through a loaded function pointer",
       [] {
         // The load of the function pointer is allowed; the indirect call through %f is what the
         // expected diagnostic names.
         Script s = Body("  %f = load void ()*, void ()** @gF\n  call void %f()\n");
         s.globals = "@gF = internal global void ()* null\n";
         return s;
       }(),
       false, 6, "FATAL ERROR:   call void %f()\n"},
      // Kernel uses.
      {"kernel called by a function",
       Functions("define internal void @h() {\n  call void @root(float 0.0, i32 0)\n  ret void\n}\n"),
       false, 26, ""},
      {"kernel address in a global", Globals("@gK = internal global void (float, i32)* @root\n"),
       false, 26, ""},
      // Global variable types and names.
      {"pointer to int", Globals("@gP = common global i32* null\n"), false, 0, ""},
      {"array of pointers", Globals("@gP = common global [2 x i32*] zeroinitializer\n"), false, 0, ""},
      {"pointer to pointer", Globals("@gP = common global i32** null\n"), false, 9,
       "FATAL ERROR: @gP = common global i32** null\n"},
      {"structure with an allocation member",
       Globals("%struct.s = type { i32, %struct.rs_allocation }\n"
               "@gS = common global %struct.s zeroinitializer\n"),
       false, 9, "FATAL ERROR: @gS = common global %struct.s zeroinitializer\n"},
      {"structure with an array of pointers",
       Globals("%struct.s = type { [2 x float*] }\n@gS = common global %struct.s zeroinitializer\n"),
       false, 9, "FATAL ERROR: @gS = common global %struct.s zeroinitializer\n"},
      {"pointer to a structure holding a pointer",
       Globals("%struct.s = type { float* }\n@gS = common global %struct.s* null\n"), false, 9,
       "FATAL ERROR: @gS = common global %struct.s* null\n"},
      {"allocation global", Globals("@gA = common global %struct.rs_allocation zeroinitializer\n"),
       false, 0, ""},
      {"unnamed constant", Globals("@0 = private constant [2 x i8] c\"a\\00\"\n"), false, 0, ""},
      {"unnamed variable", Globals("@0 = internal global i32 0\n"), false, 25,
       "FATAL ERROR: @0 = internal global i32 0\n"},
      {"declared constant", Globals("@gExt = external constant float\n"), false, 22,
       "FATAL ERROR: @gExt = external constant float\n"},
      {"declared variable", Globals("@gExt = external global float\n"), false, 22,
       "FATAL ERROR: @gExt = external global float\n"},
      {"declared allocation", Globals("@gExt = external global %struct.rs_allocation\n"), false,
       22, "FATAL ERROR: @gExt = external global %struct.rs_allocation\n"},
      // The kernel feature gate.
      {"kernel with two blocks",
       Kernel("define void @root(float %v) {\nentry:\n" + GateCalls() +
              "  br label %next\nnext:\n  ret void\n}\n"),
       false, 3, ""},
      {"declared kernel",
       Kernel("declare void @root(float)\n"), false, 3, ""},
      {"kernel without atan",
       Kernel("define void @root(float %v) {\n" + GateCalls("", "atan") + "  ret void\n}\n"),
       false, 3, "FATAL ERROR: define void @root(float %v) {\n"},
      {"kernel with sin",
       Kernel("define void @root(float %v) {\n" +
              GateCalls("  %s = call float @_Z3sinf(float %v)\n") + "  ret void\n}\n"),
       false, 3, "FATAL ERROR: define void @root(float %v) {\n"},
      {"built-ins called twice, intrinsics and helper bodies not examined",
       [] {
         // A second sqrt, a memset intrinsic and a call of @helper sit between the gate calls; the
         // expected code is 0.
         Script s = Kernel(
             "define void @root(float %v) {\n" +
             GateCalls("  %s2 = call float @_Z4sqrtf(float %v)\n"
                       "  call void @llvm.memset.p0i8.i32(i8* null, i8 0, i32 4, i1 false)\n"
                       "  %h = call float @helper(float %v)\n") +
             "  ret void\n}\n");
         // memset must be declared for the kernel's call to parse. @helper is the only place that
         // calls sin, and its body is not examined by the gate.
         s.functions = "declare void @llvm.memset.p0i8.i32(i8*, i8, i32, i1)\n"
                       "define internal float @helper(float %v) {\n"
                       "  %s = call float @_Z3sinf(float %v)\n  ret float %s\n}\n";
         return s;
       }(),
       false, 0, ""},
      {"no kernels at all", Kernel("define void @other(float %v) {\n  ret void\n}\n"),
       false, 0, ""},
  };
}

// Each case builds a fresh context and module, so the cases share no types or globals.
TEST(AnalyzerTest, TranslationRequirements) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    llvm::LLVMContext context;
    // Text joins the parts in a fixed order, so a case's globals always come before the kernel
    // that uses them.
    std::unique_ptr<llvm::Module> module = testing::ParseIR(context, c.script.Text());
    ASSERT_TRUE(module);
    ::testing::internal::CaptureStderr();
    // stderr is captured only around the check itself, so the parser's output never reaches the
    // comparison.
    const std::error_code ec = Analyzer(c.disallow64Bit, *module).CheckTranslationRequirements();
    const std::string stderrText = ::testing::internal::GetCapturedStderr();
    ExpectCode(ec, c.code);
    // An empty diagnostic demands silence even from failing cases, such as a kernel called by a
    // function or a kernel with two blocks.
    if (*c.diagnostic == '\0') {
      EXPECT_EQ(stderrText, "");
    } else {
      EXPECT_EQ(stderrText.substr(0, std::string(c.diagnostic).size()), c.diagnostic)
          << stderrText;
      // Searching from position 1 skips the FATAL ERROR at position 0, so any second one later in
      // the text fails the case.
      EXPECT_EQ(stderrText.find("FATAL ERROR: ", 1), std::string::npos) << "one diagnostic only";
    }
  }
}

// Kernel lists and malformed kernel metadata.
TEST(MetadataReaderTest, KernelList) {
  struct MetadataCase {
    const char* what;
    std::string metadata;
    int code;
    // The names expected in the returned vector, in order; they are compared only when the case
    // expects success.
    std::vector<std::string> kernels;
  };
  // KernelMetadata builds the well-formed shapes, and the hand-written strings build what it
  // cannot, such as a missing list or a non-string name. 4294967295 (2^32 - 1) is accepted and
  // 4294967296 is rejected.
  const MetadataCase cases[] = {
      {"missing root is skipped",
       testing::KernelMetadata({{"root", "0"}, {"blur", "35"}}),
       0, {"blur"}},
      {"declared kernel counts",
       testing::KernelMetadata({{"decl", "1"}}),
       0, {"decl"}},
      {"missing other kernel", 
       testing::KernelMetadata({{"sharpen", "1"}}),
       34, {}},
      {"no name node", "!\\23rs_export_foreach = !{!0}\n!0 = !{!\"1\"}\n", 29, {}},
      {"no signature node", "!\\23rs_export_foreach_name = !{!0}\n!0 = !{!\"blur\"}\n", 28, {}},
      {"fewer signatures than names",
       "!\\23rs_export_foreach_name = !{!0, !1}\n!\\23rs_export_foreach = !{!2}\n"
       "!0 = !{!\"root\"}\n!1 = !{!\"blur\"}\n!2 = !{!\"0\"}\n",
       10, {}},
      {"name is not a string",
       "!\\23rs_export_foreach_name = !{!0}\n!\\23rs_export_foreach = !{!1}\n"
       "!0 = !{i32 7}\n!1 = !{!\"1\"}\n",
       10, {}},
      {"empty entry",
       "!\\23rs_export_foreach_name = !{!0}\n!\\23rs_export_foreach = !{!1}\n"
       "!0 = !{}\n!1 = !{!\"1\"}\n",
       10, {}},
      {"negative signature",
       testing::KernelMetadata({{"blur", "-1"}}),
       10, {}},
      {"signature beyond 32 bits",
       testing::KernelMetadata({{"blur", "4294967296"}}),
       10, {}},
      {"largest signature",
       testing::KernelMetadata({{"blur", "4294967295"}}),
       0, {"blur"}},
      {"empty signature",
       testing::KernelMetadata({{"blur", ""}}),
       10, {}},
      {"kernel named twice",
       testing::KernelMetadata({{"blur", "1"}, {"blur", "1"}}),
       10, {}},
  };
  for (const MetadataCase& c : cases) {
    SCOPED_TRACE(c.what);
    llvm::LLVMContext context;
    // Every case sees @blur defined and @decl declared, and neither @root nor @sharpen, so the
    // metadata alone decides which names resolve.
    std::unique_ptr<llvm::Module> module = testing::ParseIR(
        context, std::string("define void @blur() {\n  ret void\n}\ndeclare void @decl()\n") +
                     c.metadata);
    ASSERT_TRUE(module);
    std::vector<llvm::Function*> kernels;
    // kernels is filled as an out-parameter; its contents are ignored when an error is returned.
    const std::error_code ec = MetadataReader(*module).ValidateRSMetadata(kernels);
    ExpectCode(ec, c.code);
    std::vector<std::string> names;
    for (llvm::Function* f : kernels) names.push_back(f->getName().str());
    // Comparing vectors also checks order and count: "missing root is skipped" must return exactly
    // {blur}, with no entry for root.
    if (c.code == 0) {
      EXPECT_EQ(names, c.kernels);
    }
  }
}

}  // namespace
}  // namespace ostrel
