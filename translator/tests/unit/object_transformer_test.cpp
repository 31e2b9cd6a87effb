// Allocation and sampler handles: descriptor and sampler types, the calls that take the
// globals themselves, image mirrors, and the refusals with their codes and messages.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/Module.h>

#include "kit/ir_test_kit.h"
#include "kit/translation.h"
#include "rs_allocation_transformer.h"
#include "rs_sampler_transformer.h"
#include "translation_error.h"

namespace ostrel {
namespace {

using testing::Outcome;
using testing::Translation;

// In the 32-bit prelude each handle type wraps one pointer. This is why the 32-bit scripts below
// pass handles as [1 x i32] values loaded through a bitcast of the global.
constexpr const char* kInput32 = R"(
target triple = "armv7-none-linux-gnueabi"
%struct.rs_allocation = type { i32* }
%struct.rs_sampler = type { i32* }
)";

// In the 64-bit prelude handles are four pointers (32 bytes) passed by pointer. This is why the
// 64-bit scripts copy 32 bytes from the global into an alloca with memcpy, declared here for every
// script to call.
constexpr const char* kInput64 = R"(
target triple = "aarch64-none-linux-gnueabi"
%struct.rs_allocation = type { i64*, i64*, i64*, i64* }
%struct.rs_sampler = type { i64*, i64*, i64*, i64* }
declare void @llvm.memcpy.p0i8.p0i8.i64(i8* noalias nocapture writeonly, i8* noalias nocapture readonly, i64, i1 immarg)
)";

// Steps 3 and 4 of the transformation.
Outcome TransformObjects(Translation& t) {
  // Both steps run inside testing::Run, which yields an Outcome holding the error code and the
  // diagnostic text. The sampler step runs only if the allocation step returned no error, so the
  // first refusal decides the outcome.
  return testing::Run([&] {
    if (std::error_code ec = t.transformer->TransformRSAllocation()) return ec;
    return t.transformer->TransformRSSampler();
  });
}

// Matches substrings rather than whole text, so each case names only the lines it cares about.
// Each failure message prints the whole module text.
void ExpectText(const std::string& text, const std::vector<std::string>& present,
                const std::vector<std::string>& absent) {
  for (const std::string& line : present)
    EXPECT_NE(text.find(line), std::string::npos) << "missing: " << line << "\n" << text;
  for (const std::string& line : absent)
    EXPECT_EQ(text.find(line), std::string::npos) << "present: " << line << "\n" << text;
}

// Scripts that must transform cleanly. For each, the module must afterwards contain every present
// line and none of the absent ones, and must still verify.
TEST(ObjectTransformerTest, HandlesBecomeDescriptorsAndSamplers) {
  const struct {
    const char* what;
    const char* input;
    const char* script;
    std::vector<std::string> present;
    // absent lists text that must be gone after the rewrite. Examples: the [1 x i32] loads and the
    // old { i32* } layout in the 32-bit case; the temporaries, memcpy calls and bitcasts in the
    // 64-bit case; and names like "mirror_2D." that a second, suffixed copy of a mirror would
    // show.
    std::vector<std::string> absent;
  } cases[] = {
      {"32-bit: handles passed by value are loads of the globals", kInput32, R"(
@gIn = common global %struct.rs_allocation zeroinitializer, align 4
@gSampler = common global %struct.rs_sampler zeroinitializer, align 4
@gFixed = constant %struct.rs_sampler zeroinitializer, align 4
define void @root(i32 %x, i32 %v) {
  %a = load [1 x i32], [1 x i32]* bitcast (%struct.rs_allocation* @gIn to [1 x i32]*), align 4
  %d = call i32 @_Z19rsAllocationGetDimX13rs_allocation([1 x i32] %a)
  %b = load [1 x i32], [1 x i32]* bitcast (%struct.rs_allocation* @gIn to [1 x i32]*), align 4
  call void @_Z19rsSetElementAt_uint13rs_allocationjj([1 x i32] %b, i32 %v, i32 %x)
  call void @_Z13rsClearObjectP10rs_sampler(%struct.rs_sampler* @gSampler)
  ret void
}
declare i32 @_Z19rsAllocationGetDimX13rs_allocation([1 x i32])
declare void @_Z19rsSetElementAt_uint13rs_allocationjj([1 x i32], i32, i32)
declare void @_Z13rsClearObjectP10rs_sampler(%struct.rs_sampler*)
)",
       {"%struct.rs_allocation = type { i32, i32, i32, i32, i32, i32, i32, i32, [0 x i8] }",
        "@gIn = common global %struct.rs_allocation zeroinitializer, align 4",
        "@gSampler = common global i32 0, align 4", "@gFixed = constant i32 0, align 4",
        "%d = call i32 @_Z19rsAllocationGetDimX13rs_allocation(%struct.rs_allocation* @gIn)",
        "call void @_Z19rsSetElementAt_uint13rs_allocationjj(%struct.rs_allocation* @gIn, "
        "i32 %v, i32 %x)",
        "declare i32 @_Z19rsAllocationGetDimX13rs_allocation(%struct.rs_allocation*)",
        // Untouched by the sampler step, which rewrites only the sampling calls; its
        // declaration follows the global's new type.
        "call void @_Z13rsClearObjectP10rs_sampler(i32* @gSampler)",
        "declare void @_Z13rsClearObjectP10rs_sampler(i32*)"},
       {"load [1 x i32]", "{ i32* }"}},
      {"64-bit: handles are temporaries filled by memcpy", kInput64, R"(
@gIn = common global %struct.rs_allocation zeroinitializer, align 8
@gSampler = common global %struct.rs_sampler zeroinitializer, align 8
define void @root(<2 x float> %uv) {
  %tmpA = alloca %struct.rs_allocation, align 8
  %tmpS = alloca %struct.rs_sampler, align 8
  %lifetime = bitcast %struct.rs_allocation* %tmpA to i8*
  %ca = bitcast %struct.rs_allocation* %tmpA to i8*
  call void @llvm.memcpy.p0i8.p0i8.i64(i8* align 8 %ca, i8* align 8 bitcast (%struct.rs_allocation* @gIn to i8*), i64 32, i1 false)
  %cs = bitcast %struct.rs_sampler* %tmpS to i8*
  call void @llvm.memcpy.p0i8.p0i8.i64(i8* align 8 %cs, i8* align 8 bitcast (%struct.rs_sampler* @gSampler to i8*), i64 32, i1 false)
  %t = call <4 x float> @_Z8rsSample13rs_allocation10rs_samplerDv2_f(%struct.rs_allocation* %tmpA, %struct.rs_sampler* %tmpS, <2 x float> %uv)
  ret void
}
declare <4 x float> @_Z8rsSample13rs_allocation10rs_samplerDv2_f(%struct.rs_allocation*, %struct.rs_sampler*, <2 x float>)
)",
       {"@gIn.mirror_2D = common global %opencl.image2d_t zeroinitializer, align 8",
        "@gIn = common global %struct.rs_allocation zeroinitializer, align 8",
        "@gSampler = common global i32 0, align 8",
        "%t = call <4 x float> @_Z8rsSample13rs_allocation10rs_samplerDv2_f("
        "%opencl.image2d_t* @gIn.mirror_2D, i32* @gSampler, <2 x float> %uv)",
        "declare <4 x float> @_Z8rsSample13rs_allocation10rs_samplerDv2_f("
        "%opencl.image2d_t*, i32*, <2 x float>)"},
       {"= alloca", "call void @llvm.memcpy", "bitcast"}},
      {"one mirror per allocation and dimension", kInput32, R"(
@gIn = common global %struct.rs_allocation zeroinitializer, align 4
@gSampler = common global %struct.rs_sampler zeroinitializer, align 4
define void @root(float %u, <2 x float> %uv) {
  %a1 = load [1 x i32], [1 x i32]* bitcast (%struct.rs_allocation* @gIn to [1 x i32]*), align 4
  %s1 = load [1 x i32], [1 x i32]* bitcast (%struct.rs_sampler* @gSampler to [1 x i32]*), align 4
  %t1 = call <4 x float> @_Z8rsSample13rs_allocation10rs_samplerDv2_f([1 x i32] %a1, [1 x i32] %s1, <2 x float> %uv)
  %t2 = call <4 x float> @_Z8rsSample13rs_allocation10rs_samplerDv2_f([1 x i32] %a1, [1 x i32] %s1, <2 x float> %uv)
  %t3 = call <4 x float> @_Z8rsSample13rs_allocation10rs_samplerf([1 x i32] %a1, [1 x i32] %s1, float %u)
  ret void
}
declare <4 x float> @_Z8rsSample13rs_allocation10rs_samplerDv2_f([1 x i32], [1 x i32], <2 x float>)
declare <4 x float> @_Z8rsSample13rs_allocation10rs_samplerf([1 x i32], [1 x i32], float)
)",
       {"@gIn.mirror_2D = common global %opencl.image2d_t zeroinitializer",
        "@gIn.mirror_1D = common global %opencl.image1d_t zeroinitializer",
        "%t2 = call <4 x float> @_Z8rsSample13rs_allocation10rs_samplerDv2_f("
        "%opencl.image2d_t* @gIn.mirror_2D, i32* @gSampler",
        "%t3 = call <4 x float> @_Z8rsSample13rs_allocation10rs_samplerf("
        "%opencl.image1d_t* @gIn.mirror_1D, i32* @gSampler, float %u)"},
       {"mirror_2D.", "mirror_1D."}},
      {"a script function named like a built-in is no built-in", kInput32, R"(
define void @root() {
  %v = call i32 @_Z17rsGetElementAt_xy13rs_allocationj([1 x i32] zeroinitializer, i32 0)
  ret void
}
define internal i32 @_Z17rsGetElementAt_xy13rs_allocationj([1 x i32] %a, i32 %x) {
  ret i32 %x
}
)",
       {"call i32 @_Z17rsGetElementAt_xy13rs_allocationj([1 x i32] zeroinitializer, i32 0)"},
       {"struct.rs_allocation = type { i32, "}},
  };
  // Each case parses its prelude plus script into a new Translation, then runs both steps. It
  // expects no error code and no diagnostic, then checks the text, then expects CheckModule to
  // report nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A script that fails to parse leaves t.module null; the ASSERT stops that case before the
    // transformer touches it.
    Translation t(std::string(c.input) + c.script);
    ASSERT_TRUE(t.module);
    const Outcome outcome = TransformObjects(t);
    EXPECT_EQ(outcome.code, std::error_code());
    EXPECT_EQ(outcome.diagnostic, "");
    ExpectText(t.Text(), c.present, c.absent);
    EXPECT_EQ(testing::CheckModule(*t.module), "");
  }
}

// Without an input handle type nothing changes; the descriptor is made when first asked for.
TEST(ObjectTransformerTest, DescriptorMadeOnFirstRequest) {
  // A module with no handle types at all.
  Translation t("define void @root() {\n  ret void\n}\n");
  ASSERT_TRUE(t.module);
  // With nothing to rewrite, both steps still succeed.
  ASSERT_EQ(TransformObjects(t).code, std::error_code());
  // Transforming alone does not create the descriptor type when the input had none.
  EXPECT_EQ(llvm::StructType::getTypeByName(t.context, "struct.rs_allocation"), nullptr);
  RSAllocationTransformer& allocations = t.transformer->allocationTransformer();
  // The first request creates the descriptor type, named as in the input.
  llvm::StructType* descriptor = allocations.GetRSAllocationType();
  EXPECT_EQ(descriptor->getName(), "struct.rs_allocation");
  // A second request returns the same type and does not create another one.
  EXPECT_EQ(allocations.GetRSAllocationType(), descriptor);
  EXPECT_EQ(allocations.image2D().GetImageType()->getName(), "opencl.image2d_t");
  // The image types are opaque structures named after the OpenCL image types; here the 2D name and
  // the 1D opacity are checked.
  EXPECT_TRUE(allocations.image1D().GetImageType()->isOpaque());
  // The sampler type is a plain 32-bit integer, which matches the sampler globals becoming i32 in
  // the cases above.
  EXPECT_EQ(t.transformer->samplerTransformer().GetCLSamplerType()->getBitWidth(), 32u);
}

// Inputs the transformation refuses. Each case expects a specific error code and the printed
// diagnostic, which names the offending type, value, instruction or global after "FATAL ERROR: ".
TEST(ObjectTransformerTest, RefusalsPrintTheirObject) {
  // kDimX declares the 32-bit dimension getter, which takes the handle by value. It is appended to
  // every 32-bit script that calls the getter but does not declare it itself.
  const char* kDimX = "declare i32 @_Z19rsAllocationGetDimX13rs_allocation([1 x i32])\n";
  // The 64-bit form of the same declaration takes the handle by pointer.
  const char* kDimX64 =
      "declare i32 @_Z19rsAllocationGetDimX13rs_allocation(%struct.rs_allocation*)\n";
  const struct {
    const char* what;
    const char* input;
    std::string script;
    TranslationError code;
    // The expected diagnostic shows how a refusal is traced. A second handle structure prints its
    // type. A parameter prints the argument. A select or an array element prints the load, because
    // it does not lead to a plain bitcast of one global. A 64-bit copy from a non-global prints
    // the memcpy. A call into a script function that takes a handle prints that call.
    const char* diagnostic;
  } cases[] = {
      {"two allocation handle structures", kInput32,
       "%struct.rs_allocation.0 = type { i32* }\n"
       "@a = global %struct.rs_allocation zeroinitializer\n"
       "@b = global %struct.rs_allocation.0 zeroinitializer\n",
       TranslationError::kAmbiguousRSAllocationDeclaration,
       "FATAL ERROR: %struct.rs_allocation.0 = type { i32* }\n"},
      {"two sampler handle structures (packed)", kInput32,
       "%struct.rs_sampler_copy = type <{ i32* }>\n"
       "@s = global %struct.rs_sampler zeroinitializer\n"
       "@t = global %struct.rs_sampler_copy zeroinitializer\n",
       TranslationError::kAmbiguousRSSamplerDeclaration,
       "FATAL ERROR: %struct.rs_sampler_copy = type <{ i32* }>\n"},
      {"a handle passed on from a parameter", kInput32,
       std::string("define void @f([1 x i32] %h) {\n"
                   "  %d = call i32 @_Z19rsAllocationGetDimX13rs_allocation([1 x i32] %h)\n"
                   "  ret void\n}\n") + kDimX,
       TranslationError::kMissingRSAllocationBitcast, "FATAL ERROR: [1 x i32] %h\n"},
      {"a select of two allocations", kInput32,
       std::string("@gA = common global %struct.rs_allocation zeroinitializer\n"
                   "@gB = common global %struct.rs_allocation zeroinitializer\n"
                   "define void @f(i1 %c) {\n"
                   "  %p = select i1 %c, [1 x i32]* bitcast (%struct.rs_allocation* @gA to "
                   "[1 x i32]*), [1 x i32]* bitcast (%struct.rs_allocation* @gB to [1 x i32]*)\n"
                   "  %h = load [1 x i32], [1 x i32]* %p\n"
                   "  %d = call i32 @_Z19rsAllocationGetDimX13rs_allocation([1 x i32] %h)\n"
                   "  ret void\n}\n") + kDimX,
       TranslationError::kMissingRSAllocationBitcast,
       "FATAL ERROR:   %h = load [1 x i32], [1 x i32]* %p, align 4\n"},
      {"an element of an allocation array", kInput32,
       std::string("@arr = common global [2 x %struct.rs_allocation] zeroinitializer\n"
                   "define void @f() {\n"
                   "  %h = load [1 x i32], [1 x i32]* bitcast (%struct.rs_allocation* "
                   "getelementptr ([2 x %struct.rs_allocation], [2 x %struct.rs_allocation]* "
                   "@arr, i32 0, i32 1) to [1 x i32]*)\n"
                   "  %d = call i32 @_Z19rsAllocationGetDimX13rs_allocation([1 x i32] %h)\n"
                   "  ret void\n}\n") + kDimX,
       TranslationError::kMissingRSAllocationBitcast,
       "FATAL ERROR:   %h = load [1 x i32], [1 x i32]* bitcast (%struct.rs_allocation* "
       "getelementptr inbounds ([2 x %struct.rs_allocation], [2 x %struct.rs_allocation]* "
       "@arr, i32 0, i32 1) to [1 x i32]*), align 4\n"},
      {"a call with too few arguments", kInput32,
       "define void @f() {\n"
       "  %d = call i32 @_Z19rsAllocationGetDimX13rs_allocation()\n"
       "  ret void\n}\n"
       "declare i32 @_Z19rsAllocationGetDimX13rs_allocation()\n",
       TranslationError::kMissingRSAllocationBitcast,
       "FATAL ERROR:   %d = call i32 @_Z19rsAllocationGetDimX13rs_allocation()\n"},
      {"a use that is no call", kInput32,
       std::string("@keep = global i32 ([1 x i32])* "
                   "@_Z19rsAllocationGetDimX13rs_allocation\n") + kDimX,
       TranslationError::kMissingRSAllocationBitcast,
       "FATAL ERROR: @keep = global i32 ([1 x i32])* "
       "@_Z19rsAllocationGetDimX13rs_allocation\n"},
      {"64-bit: a temporary without a cast", kInput64,
       std::string("define void @f() {\n"
                   "  %tmp = alloca %struct.rs_allocation\n"
                   "  %d = call i32 @_Z19rsAllocationGetDimX13rs_allocation("
                   "%struct.rs_allocation* %tmp)\n"
                   "  ret void\n}\n") + kDimX64,
       TranslationError::kMissingRSAllocationBitcast, ""},
      {"64-bit: a cast of the temporary that feeds no memcpy", kInput64,
       std::string("define void @f() {\n"
                   "  %tmp = alloca %struct.rs_allocation\n"
                   "  %c = bitcast %struct.rs_allocation* %tmp to i8*\n"
                   "  store i8 0, i8* %c\n"
                   "  %d = call i32 @_Z19rsAllocationGetDimX13rs_allocation("
                   "%struct.rs_allocation* %tmp)\n"
                   "  ret void\n}\n") + kDimX64,
       TranslationError::kMissingRSAllocationBitcast, ""},
      {"64-bit: a temporary copied from another temporary", kInput64,
       std::string("define void @f() {\n"
                   "  %tmp = alloca %struct.rs_allocation\n"
                   "  %other = alloca [32 x i8]\n"
                   "  %src = bitcast [32 x i8]* %other to i8*\n"
                   "  %c = bitcast %struct.rs_allocation* %tmp to i8*\n"
                   "  call void @llvm.memcpy.p0i8.p0i8.i64(i8* %c, i8* %src, i64 32, i1 false)\n"
                   "  %d = call i32 @_Z19rsAllocationGetDimX13rs_allocation("
                   "%struct.rs_allocation* %tmp)\n"
                   "  ret void\n}\n") + kDimX64,
       TranslationError::kMissingRSAllocationBitcast,
       "FATAL ERROR:   call void @llvm.memcpy.p0i8.p0i8.i64(i8* %c, i8* %src, i64 32, "
       "i1 false)\n"},
      {"a sampler passed on from a parameter", kInput32,
       "@gIn = common global %struct.rs_allocation zeroinitializer\n"
       "define void @f([1 x i32] %s, float %u) {\n"
       "  %a = load [1 x i32], [1 x i32]* bitcast (%struct.rs_allocation* @gIn to [1 x i32]*)\n"
       "  %t = call <4 x float> @_Z8rsSample13rs_allocation10rs_samplerf([1 x i32] %a, "
       "[1 x i32] %s, float %u)\n"
       "  ret void\n}\n"
       "declare <4 x float> @_Z8rsSample13rs_allocation10rs_samplerf([1 x i32], [1 x i32], "
       "float)\n",
       TranslationError::kMissingRSSamplerBitcast, "FATAL ERROR: [1 x i32] %s\n"},
      {"a script function that takes a handle cannot follow its new type", kInput32,
       "@gIn = common global %struct.rs_allocation zeroinitializer\n"
       "define void @f() {\n"
       "  call void @keep(%struct.rs_allocation* @gIn)\n"
       "  ret void\n}\n"
       "define internal void @keep(%struct.rs_allocation* %a) {\n"
       "  ret void\n}\n",
       TranslationError::kMissingRSAllocationBitcast,
       "FATAL ERROR:   call void @keep(%struct.rs_allocation* @gIn)\n"},
  };
  // Each case parses its prelude plus script and runs both steps, stopping at the first refusal.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Translation t(c.input + c.script);
    ASSERT_TRUE(t.module);
    const Outcome outcome = TransformObjects(t);
    EXPECT_EQ(outcome.code, std::error_code(c.code));
    // Every code here belongs to the error category named "translation".
    EXPECT_EQ(outcome.code.category().name(), std::string("translation"));
    // Two 64-bit cases expect an empty diagnostic: those refusals return a code but print no
    // object.
    EXPECT_EQ(outcome.diagnostic, c.diagnostic);
  }
}

// A sampling call whose allocation argument is no descriptor global cannot be mirrored.
TEST(ObjectTransformerTest, OnlyDescriptorGlobalsGetMirrors) {
  // The global has the 32-bit handle's shape, [1 x i32], but not the descriptor type, and it is
  // passed straight to a 2D sampling call.
  Translation t(std::string(kInput32) + R"(
@notAnAllocation = common global [1 x i32] zeroinitializer
define void @f(<2 x float> %uv) {
  %t = call <4 x float> @_Z8rsSample13rs_allocation10rs_samplerDv2_f([1 x i32]* @notAnAllocation, [1 x i32] zeroinitializer, <2 x float> %uv)
  ret void
}
declare <4 x float> @_Z8rsSample13rs_allocation10rs_samplerDv2_f([1 x i32]*, [1 x i32], <2 x float>)
)");
  ASSERT_TRUE(t.module);
  RSAllocationTransformer& allocations = t.transformer->allocationTransformer();
  // The descriptor is reshaped first, then the texture step is called directly rather than through
  // TransformRSAllocation.
  ASSERT_EQ(allocations.ReshapeRSAllocationStruct(), std::error_code());
  const Outcome outcome = testing::Run([&] { return allocations.FixRSBuiltinTextureUsage(); });
  // A global that is no descriptor cannot be mirrored as an image, so the step refuses with this
  // code and prints the global.
  EXPECT_EQ(outcome.code, std::error_code(TranslationError::kFailedToReplaceRSAllocation));
  EXPECT_EQ(outcome.diagnostic,
            "FATAL ERROR: @notAnAllocation = common global [1 x i32] zeroinitializer\n");
  // The refusal leaves no 2D mirror registered.
  EXPECT_TRUE(allocations.image2D().mirrors().empty());
}

}  // namespace
}  // namespace ostrel
