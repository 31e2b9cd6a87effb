/*
 * Checks that Optimizer inlines and vectorises as each optimisation level should, strips the
 * parameter attributes SPIR does not take, keeps every kernel named in opencl.kernels as an
 * external definition, and reports failures as TranslationError codes. Each case parses text IR
 * into a fresh LLVMContext through the test kit and calls Optimize or RemoveUnSupportedAttributes
 * once. It then inspects the printed IR, linkage, metadata and CheckModule's report. At O0,
 * whether SetVerifiedAsIs was called before Optimize decides which checks run, so stderr is
 * captured around that call.
 */
#include "optimizer.h"

#include <string>

#include <gtest/gtest.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>

#include "compiler.h"
#include "kit/ir_test_kit.h"
#include "translation_error.h"

namespace ostrel {
namespace {

// The 32-bit SPIR triple and layout, prefixed to the hand-written modules below; kModule carries
// its own 64-bit header instead.
constexpr const char* kSpir32Header = R"(
target datalayout = "e-p:32:32:32-i1:8:8-i8:8:8-i16:16:16-i32:32:32-i64:64:64-f32:32:32-f64:64:64-v16:16:16-v24:32:32-v32:32:32-v48:64:64-v64:64:64-v96:128:128-v128:128:128-v192:256:256-v256:256:256-v512:512:512-v1024:1024:1024"
target triple = "spir-unknown-unknown"
)";

// A module as the transformation leaves it: SPIR triple and layout, SPIR conventions.
constexpr const char* kModule = R"(
target datalayout = "e-p:64:64:64-i1:8:8-i8:8:8-i16:16:16-i32:32:32-i64:64:64-f32:32:32-f64:64:64-v16:16:16-v24:32:32-v32:32:32-v48:64:64-v64:64:64-v96:128:128-v128:128:128-v192:256:256-v256:256:256-v512:512:512-v1024:1024:1024"
target triple = "spir64-unknown-unknown"

define spir_kernel void @root(float* %in, <2 x float>* %out, i64 %a, i64 %b) #0 {
  %v = call spir_func float @always(float* %in)
  %w = call spir_func float @small(float %v)
  %w2 = call spir_func float @small(float %w)
  %ta = trunc i64 %a to i32
  %tb = trunc i64 %b to i32
  %fa = uitofp i32 %ta to float
  %fb = uitofp i32 %tb to float
  %x0 = fadd float %fa, %w2
  %x1 = fadd float %fb, %w2
  %v0 = insertelement <2 x float> undef, float %x0, i32 0
  %v1 = insertelement <2 x float> %v0, float %x1, i32 1
  store <2 x float> %v1, <2 x float>* %out
  ret void
}
define internal spir_func float @always(float* readonly %p) #1 {
  %v = load float, float* %p
  ret float %v
}
define internal spir_func float @small(float %v) #0 {
  %m = fmul float %v, 3.0
  ret float %m
}
define spir_func void @params(i32* readnone %a, i32 inreg %b, i8* nest %c) #0 {
  ret void
}
attributes #0 = { nounwind }
attributes #1 = { alwaysinline nounwind }
)";

TEST(OptimizerTest, EachLevelWithItsInlinerAndVectorisers) {
  // inlinesAlwaysOnly means only the alwaysinline callee @always is inlined, so @small stays
  // called; vectorises means the two scalar lanes are expected to merge into one vector
  // conversion.
  const struct {
    OptLevel level;
    bool inlinesAlwaysOnly;
    bool vectorises;
  } cases[] = {
      {OptLevel::O0, false, false}, {OptLevel::O1, true, false}, {OptLevel::O2, false, true},
      {OptLevel::Os, false, true},  {OptLevel::Oz, false, false}, {OptLevel::O3, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.level));
    // A fresh context each pass keeps one level's module from sharing types or metadata with the
    // next.
    llvm::LLVMContext context;
    std::unique_ptr<llvm::Module> module = testing::ParseIR(context, kModule);
    ASSERT_TRUE(module);
    // A false error_code means success.
    ASSERT_FALSE(Optimizer(*module).Optimize(c.level));
    const std::string root = testing::Print(*module->getFunction("root"));
    const bool callsAlways = root.find("@always") != std::string::npos;
    const bool callsSmall = root.find("@small") != std::string::npos;
    // At O0 nothing is inlined, not even the alwaysinline @always.
    if (c.level == OptLevel::O0) {
      EXPECT_TRUE(callsAlways && callsSmall) << root;
    } else {
      // Every other level inlines @always; @small, called twice, survives only at O1.
      EXPECT_FALSE(callsAlways) << root;
      EXPECT_EQ(callsSmall, c.inlinesAlwaysOnly) << root;
    }
    // "uitofp <2 x i32>" appears only if the two separate truncate-and-convert chains on %a and %b
    // were merged into one vector conversion.
    EXPECT_EQ(root.find("uitofp <2 x i32>") != std::string::npos, c.vectorises) << root;
    // The attributes SPIR does not take are gone, those the optimiser adds included.
    const std::string text = testing::Print(*module);
    // Attribute, space and '%' match an attribute written directly before a named parameter, which
    // is where the printer puts parameter attributes.
    for (const char* attribute : {"readonly", "readnone", "inreg", "nest"})
      EXPECT_EQ(text.find(std::string(" ") + attribute + " %"), std::string::npos) << text;
    // CheckModule returns an empty string when it finds nothing.
    EXPECT_EQ(testing::CheckModule(*module), "");
  }
}

// A kernel is an entry point of the output: whatever its linkage in the script, it comes
// out external, defined and named by its metadata at every level.
TEST(OptimizerTest, KernelsOfEveryLinkageSurvive) {
  // Internal, private and available_externally are linkages under which LLVM may drop an unused
  // body. Each kernel is referenced only from metadata, so only the optimiser's handling keeps it.
  const std::string module = std::string(kSpir32Header) + R"(
define internal spir_kernel void @inner(i32* %out) #0 {
  store i32 1, i32* %out
  ret void
}
define private spir_kernel void @hidden(i32* %out) #0 {
  store i32 2, i32* %out
  ret void
}
define available_externally spir_kernel void @elsewhere(i32* %out) #0 {
  store i32 3, i32* %out
  ret void
}
attributes #0 = { nounwind }
!opencl.kernels = !{!0, !1, !2}
!0 = !{void (i32*)* @inner}
!1 = !{void (i32*)* @hidden}
!2 = !{void (i32*)* @elsewhere}
)";
  // Only O0 to O3 are run here; Os and Oz are covered by the first test.
  for (OptLevel level : {OptLevel::O0, OptLevel::O1, OptLevel::O2, OptLevel::O3}) {
    SCOPED_TRACE(static_cast<int>(level));
    llvm::LLVMContext context;
    std::unique_ptr<llvm::Module> m = testing::ParseIR(context, module);
    ASSERT_TRUE(m);
    ASSERT_FALSE(Optimizer(*m).Optimize(level));
    const llvm::NamedMDNode* kernels = m->getNamedMetadata("opencl.kernels");
    // No entry is removed from the kernel list.
    ASSERT_EQ(kernels->getNumOperands(), 3u);
    for (const char* name : {"inner", "hidden", "elsewhere"}) {
      const llvm::Function* kernel = m->getFunction(name);
      ASSERT_NE(kernel, nullptr) << name;
      EXPECT_FALSE(kernel->isDeclaration()) << name;
      EXPECT_EQ(kernel->getLinkage(), llvm::GlobalValue::ExternalLinkage) << name;
      // dso_local would also count as a change, as the O0 test's "dso_local kernel" case shows.
      EXPECT_FALSE(kernel->isDSOLocal()) << name;
    }
    // A null first operand would mean the entry no longer names a function.
    for (const llvm::MDNode* entry : kernels->operands())
      EXPECT_NE(entry->getOperand(0), nullptr) << testing::Print(*m);
    EXPECT_EQ(testing::CheckModule(*m), "");
  }
}

// Should a kernel still go missing, the translation fails rather than write metadata that
// names nothing.
TEST(OptimizerTest, AKernelEntryWithoutItsKernelIsRefused) {
  llvm::LLVMContext context;
  // @gone is only declared, so its kernel slot has no body behind it.
  std::unique_ptr<llvm::Module> m = testing::ParseIR(context, std::string(kSpir32Header) + R"(
declare spir_kernel void @gone(i32*)
!opencl.kernels = !{!0}
!0 = !{void (i32*)* @gone}
)");
  ASSERT_TRUE(m);
  // O2 is run, yet the refusal comes as an error code rather than as output naming nothing.
  EXPECT_EQ(Optimizer(*m).Optimize(OptLevel::O2),
            std::error_code(TranslationError::kMissingKernel));
}

// At O0 a module the transformation verified as it stands is verified again only when the
// optimiser changes it: a kernel's linkage, a removed attribute. The broken load below is
// one the module's checks find and LLVM's verifier pass does not, so it shows which checks
// ran; a kernel slot without its kernel is refused either way.
TEST(OptimizerTest, AVerifiedModuleIsCheckedAgainOnlyWhereO0ChangesIt) {
  const struct {
    const char* name;
    // Each kernel text is completed below, with a body for a definition or a newline for a
    // declaration.
    const char* kernel;  // the kernel's definition, up to its body
    bool verifiedAsIs;
    std::error_code expected;  // none: no refusal
  } cases[] = {
      {"unchanged", "define spir_kernel void @k(i32* %p)", true, {}},
      {"not said to be verified", "define spir_kernel void @k(i32* %p)", false,
       TranslationError::kFailedToRemoveUnsupportedAttributes},
      {"internal kernel", "define internal spir_kernel void @k(i32* %p)", true,
       TranslationError::kFailedToRemoveUnsupportedAttributes},
      {"dso_local kernel", "define dso_local spir_kernel void @k(i32* %p)", true,
       TranslationError::kFailedToRemoveUnsupportedAttributes},
      {"readonly parameter", "define spir_kernel void @k(i32* readonly %p)", true,
       TranslationError::kFailedToRemoveUnsupportedAttributes},
      {"missing kernel", "declare spir_kernel void @k(i32* %p)", true,
       TranslationError::kMissingKernel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // rfind with start 0 is a starts-with test; only definitions get a body and the broken load.
    const bool defined = std::string(c.kernel).rfind("define", 0) == 0;
    llvm::LLVMContext context;
    std::unique_ptr<llvm::Module> m = testing::ParseIR(
        context, std::string(kSpir32Header) + c.kernel + (defined ? " {\n  ret void\n}\n" : "\n") +
                     "!opencl.kernels = !{!0}\n!0 = !{void (i32*)* @k}\n");
    ASSERT_TRUE(m);
    // A float load through the i32* argument, inserted before the return, is the mismatch the
    // module's checks report in ABrokenModuleIsRefused.
    if (defined) {
      llvm::Function* k = m->getFunction("k");
      new llvm::LoadInst(llvm::Type::getFloatTy(context), k->getArg(0), "",
                         k->getEntryBlock().getTerminator());
    }
    Optimizer optimizer(*m);
    // Without this mark, O0 runs the module's checks even when it changes nothing, as in the "not
    // said to be verified" case.
    if (c.verifiedAsIs) optimizer.SetVerifiedAsIs();
    ::testing::internal::CaptureStderr();
    const std::error_code ec = optimizer.Optimize(OptLevel::O0);
    const std::string stderrText = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ec, c.expected);
    // The module's checks report what they found.
    EXPECT_EQ(stderrText.empty(),
              c.expected != TranslationError::kFailedToRemoveUnsupportedAttributes)
        << stderrText;
  }
}

TEST(OptimizerTest, ABrokenModuleIsRefused) {
  llvm::LLVMContext context;
  std::unique_ptr<llvm::Module> module = testing::ParseIR(context, R"(
define spir_func void @f(i32* %p) {
  ret void
}
)");
  ASSERT_TRUE(module);
  llvm::Function* f = module->getFunction("f");
  new llvm::LoadInst(llvm::Type::getFloatTy(context), f->getArg(0), "",
                     f->getEntryBlock().getTerminator());
  ::testing::internal::CaptureStderr();
  // RemoveUnSupportedAttributes runs the module's checks itself, writes their findings to stderr
  // and returns this code.
  EXPECT_EQ(Optimizer(*module).RemoveUnSupportedAttributes(),
            std::error_code(TranslationError::kFailedToRemoveUnsupportedAttributes));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "FATAL ERROR: Loaded type does not match the pointee type of the address!\n"
            "  %1 = load float, i32* %p, align 4\n");

  // LLVM's own verifier pass, run by the optimisation, ends the process the translator's
  // way.
  std::unique_ptr<llvm::Module> cyclic = testing::ParseIR(context, R"(
define spir_func void @g(i32 %v) {
  %a = add i32 %b, 1
  %b = add i32 %a, %v
  ret void
}
)");
  // %a and %b each use the other before it is defined. ParseIR still returns the module, so the
  // fault is first met by the verifier the O2 pipeline runs.
  ASSERT_TRUE(cyclic);
  // EXPECT_EXIT runs the block in a child process. The installed handler must turn LLVM's fatal
  // error into exit code 1 with this message.
  EXPECT_EXIT(
      {
        InstallFatalErrorHandler();
        (void)Optimizer(*cyclic).Optimize(OptLevel::O2);
      },
      ::testing::ExitedWithCode(1), "FATAL ERROR: .* stops the compilation.");
}

}  // namespace
}  // namespace ostrel
