/*
 * Tests the transformer that turns script kernels into SPIR-style OpenCL kernels. Each test builds
 * a Translation from LLVM IR text, usually with kernel metadata from KernelMetadata. It then runs
 * one transformer step, or the whole Run, and checks the result: printed IR, the kernel list,
 * recorded signatures, OpenCL metadata, reflection records, or the report printed to stderr. Steps
 * return a std::error_code, so ASSERT_FALSE means success. Most tests end with CheckModule, whose
 * empty report means the module passes its check.
 */
#include "transformer.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/raw_ostream.h>

#include "compiler.h"
#include "kit/ir_test_kit.h"
#include "kit/translation.h"
#include "metadata_writer.h"
#include "optimizer.h"
#include "reflection_info_writer.h"
#include "translation_error.h"

namespace ostrel {
namespace {

using testing::Translation;

// Joins the argument names with commas and puts no separator before the first, so (in, out) gives
// "in,out". A function without arguments gives an empty string.
std::string ArgumentNames(const llvm::Function& function) {
  std::string names;
  for (const llvm::Argument& arg : function.args())
    names += (names.empty() ? "" : ",") + arg.getName().str();
  return names;
}

// Both overloads of the lifetime intrinsics must go, the i8* one and the [4 x i8]* one, while
// memset, which is also an intrinsic, must stay.
TEST(TransformerTest, LifetimeMarkersGoWhateverTheirOverload) {
  Translation t(R"(
define void @root() {
  %a = alloca float
  %b = alloca [4 x i8]
  %a8 = bitcast float* %a to i8*
  call void @llvm.lifetime.start.p0i8(i64 4, i8* %a8)
  call void @llvm.lifetime.start.p0a4i8(i64 4, [4 x i8]* %b)
  call void @llvm.memset.p0i8.i32(i8* %a8, i8 0, i32 4, i1 false)
  call void @llvm.lifetime.end.p0a4i8(i64 4, [4 x i8]* %b)
  call void @llvm.lifetime.end.p0i8(i64 4, i8* %a8)
  ret void
}
declare void @llvm.lifetime.start.p0i8(i64, i8* nocapture)
declare void @llvm.lifetime.start.p0a4i8(i64, [4 x i8]* nocapture)
declare void @llvm.lifetime.end.p0i8(i64, i8* nocapture)
declare void @llvm.lifetime.end.p0a4i8(i64, [4 x i8]* nocapture)
declare void @llvm.memset.p0i8.i32(i8*, i8, i32, i1)
)");
  ASSERT_TRUE(t.module);
  EXPECT_FALSE(t.transformer->RemoveUnsupportedLLVMIntrinsics());
  // Searching the whole module text for "lifetime" covers the calls and the four declarations at
  // once.
  EXPECT_EQ(t.Text().find("lifetime"), std::string::npos) << t.Text();
  // The memset declaration survives, so the removal is limited to the unsupported intrinsics
  // rather than all of them.
  EXPECT_NE(t.Function("llvm.memset.p0i8.i32"), nullptr);
  EXPECT_EQ(testing::CheckModule(*t.module), "");
}

TEST(TransformerTest, KernelSignaturesAreReshaped) {
  // Reads through the second parameter and writes only through the third, which makes the third
  // the output. Several cases reuse this body with different signature values.
  const char* kOldStyleReadingUserData = R"(
define void @root(i8* %in, i8* %usr, i8* %out) {
  %u = bitcast i8* %usr to float*
  %f = load float, float* %u
  %o = bitcast i8* %out to float*
  store float %f, float* %o
  ret void
}
)";
  // Each case holds a label, the signature value written into the kernel metadata, the kernel's
  // IR, the function type expected after reshaping, and the argument names expected in their new
  // order.
  const struct {
    const char* what;
    const char* signature;
    const char* kernel;
    const char* type;
    const char* names;
  } cases[] = {
      {"new style, output by reference moves last", "34", R"(
define void @root(<4 x float>* %out, <4 x float> %in) {
  store <4 x float> %in, <4 x float>* %out
  ret void
})",
       "void (<4 x float>, <4 x float>*)", "in,out"},
      {"new style returning its output stays", "35", R"(
define <4 x float> @root(<4 x float> %in) {
  ret <4 x float> %in
})",
       "<4 x float> (<4 x float>)", "in"},
      {"input, user data, output: the written one is the output", "7",
       kOldStyleReadingUserData, "void (i8*, i8*, i8**)", "in,out,usr"},
      {"bits 3 and 4 are ignored", "31", kOldStyleReadingUserData, "void (i8*, i8*, i8**)",
       "in,out,usr"},
      {"bit 5 is not: a new-style output by reference instead", "39", kOldStyleReadingUserData,
       "void (i8*, i8*, i8*)", "usr,out,in"},
      {"both written: the third parameter is tested first", "7", R"(
define void @root(i8* %in, i8* %a, i8* %b) {
  store i8 0, i8* %a
  store i8 0, i8* %b
  ret void
})",
       "void (i8*, i8*, i8**)", "in,b,a"},
      {"a write found through a cycle of phi nodes", "7", R"(
define void @root(i8* %in, i8* %usr, i8* %out) {
entry:
  br label %loop
loop:
  %p = phi i8* [ %out, %entry ], [ %q, %loop ]
  %q = getelementptr i8, i8* %p, i32 1
  %c = icmp eq i8* %q, %in
  br i1 %c, label %done, label %loop
done:
  store i8 1, i8* %q
  ret void
})",
       "void (i8*, i8*, i8**)", "in,out,usr"},
      {"input and user data", "5", R"(
define void @root(i8* %in, float* %usr) {
  ret void
})",
       "void (i8*, float**)", "in,usr"},
      {"output and user data, unused coordinate", "6", R"(
define void @root(i8* %out, i32* %usr, i32 %x) {
  ret void
})",
       "void (i8*, i32**)", "out,usr"},
  };
  // Each case gets a fresh Translation; SCOPED_TRACE tags any failure with the case's label.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Translation t(c.kernel + testing::KernelMetadata({{"root", c.signature}}));
    ASSERT_TRUE(t.module);
    // ValidateAndReshapeRSFunctions both validates and rewrites in place, so root is looked up
    // again after it rather than before.
    ASSERT_FALSE(t.transformer->ValidateAndReshapeRSFunctions());
    llvm::Function* root = t.Function("root");
    ASSERT_NE(root, nullptr);
    // The kernel list holds exactly the reshaped root and nothing else.
    EXPECT_EQ(t.transformer->kernels(), std::vector<llvm::Function*>{root});
    // Old-style output and user data end up as (in, out, user data), and the user data parameter
    // becomes a pointer to its old type. For example, float* %usr becomes float**.
    EXPECT_EQ(testing::Print(*root->getFunctionType()), c.type);
    EXPECT_EQ(ArgumentNames(*root), c.names);
    EXPECT_EQ(testing::CheckModule(*t.module), "");
  }

  // The user data keeps its type for its old uses, through a cast of the new parameter.
  Translation t(kOldStyleReadingUserData + testing::KernelMetadata({{"root", "7"}}));
  // The new i8** parameter reaches the old uses through a bitcast back to i8*, named %1, so the
  // original bitcast to float* stays untouched.
  ASSERT_FALSE(t.transformer->ValidateAndReshapeRSFunctions());
  EXPECT_EQ(testing::Print(*t.Function("root")),
            "define void @root(i8* %in, i8* %out, i8** %usr) {\n"
            "  %1 = bitcast i8** %usr to i8*\n"
            "  %u = bitcast i8* %1 to float*\n"
            "  %f = load float, float* %u, align 4\n"
            "  %o = bitcast i8* %out to float*\n"
            "  store float %f, float* %o, align 4\n"
            "  ret void\n"
            "}\n");
  // The signature is recorded as given in the metadata, one byte per kernel.
  EXPECT_EQ(t.transformer->signatures(), std::vector<uint8_t>{7});
}

// Every refused shape must return its specific error code and print "FATAL ERROR: " followed by
// the function as it was. The function must also be left exactly as printed.
TEST(TransformerTest, KernelShapesThatCannotBeReshapedAreRefused) {
  const struct {
    const char* what;
    const char* signature;
    const char* kernel;
    TranslationError code;
  } cases[] = {
      {"old style writing through neither pointer", "7", R"(
define void @root(i8* %in, i8* %a, i8* %b) {
entry:
  br label %loop
loop:
  %p = phi i8* [ %a, %entry ], [ %q, %loop ]
  %q = getelementptr i8, i8* %p, i32 1
  %v = load i8, i8* %q
  %c = icmp eq i8 %v, 0
  br i1 %c, label %done, label %loop
done:
  ret void
})",
       TranslationError::kAmbiguousOldKernelSignature},
      {"output by reference without parameters", "34", "define void @root() {\n  ret void\n}",
       TranslationError::kUnsupportedRenderScriptBitcode},
      {"signature 7 with two parameters", "7",
       "define void @root(i8* %in, i8* %out) {\n  ret void\n}",
       TranslationError::kUnsupportedRenderScriptBitcode},
      {"user data that is no pointer", "5",
       "define void @root(i8* %in, i32 %usr) {\n  ret void\n}",
       TranslationError::kUnsupportedRenderScriptBitcode},
      {"a coordinate that is no 32-bit integer", "1",
       "define void @root(i8* %in, float %x) {\n  ret void\n}",
       TranslationError::kUnsupportedRenderScriptBitcode},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Translation t(c.kernel + testing::KernelMetadata({{"root", c.signature}}));
    ASSERT_TRUE(t.module);
    // Printed before the call, so the same text serves both as the expected report and as proof
    // that nothing was rewritten.
    const std::string printed = testing::Print(*t.Function("root"));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(t.transformer->ValidateAndReshapeRSFunctions(), std::error_code(c.code));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "FATAL ERROR: " + printed + "\n");
    EXPECT_EQ(testing::Print(*t.Function("root")), printed);
  }
}

// Expected survivors are root, the called helper, callee and the kernel whose name looks like a
// helper. The unused helper and caller are removed.
TEST(TransformerTest, HelperAndUnusedFunctionsAreRemovedInOnePass) {
  Translation t(R"(
define void @root() {
  call void @.helper_called()
  ret void
}
define internal void @.helper_called() {
  ret void
}
define internal void @.helper_unused() {
  ret void
}
define internal void @callee() {
  ret void
}
define internal void @caller() {
  call void @callee()
  ret void
}
define void @.helper_kernel() {
  ret void
}
)" + testing::KernelMetadata({{"root", "0"}, {".helper_kernel", "0"}}));
  ASSERT_TRUE(t.module);
  // The reshape step runs before helper removal. The kernel list checked at the end includes
  // .helper_kernel.
  ASSERT_FALSE(t.transformer->ReshapeRSKernelSignature());
  ASSERT_FALSE(t.transformer->RemoveRSHelperFunctions());
  // @callee lost its caller only after the pass had passed it. A kernel is never a
  // helper, whatever its name.
  std::vector<std::string> names;
  // A module iterates its functions in definition order, so this list shows which functions
  // survived and in what order.
  for (const llvm::Function& function : *t.module) names.push_back(function.getName().str());
  EXPECT_EQ(names,
            (std::vector<std::string>{"root", ".helper_called", "callee", ".helper_kernel"}));
  // The second kernel from the metadata stays last in the kernel list despite its helper-like
  // name.
  EXPECT_EQ(t.transformer->kernels().back(), t.Function(".helper_kernel"));
}

// x and y become calls for work-item ids 0 and 1, and the unused z disappears. xx and X, whose
// names only resemble coordinates, stay ordinary parameters.
TEST(TransformerTest, CoordinateParametersBecomeWorkItemIds) {
  const std::string kernel = R"(
define void @root(float* %out, i32 %x, i32 %xx, i32 %X, i32 %y, i32 %z) {
entry:
  %a = alloca float
  %b = alloca i32
  store float 0.0, float* %a
  %s = add i32 %x, %y
  %t = add i32 %s, %xx
  %u = add i32 %t, %X
  %f = uitofp i32 %u to float
  store float %f, float* %out
  ret void
}
)" + testing::KernelMetadata({{"root", "2"}});
  // %ID0 and %ID1 stand in the expected text for the values that replace x and y. Their names
  // depend on the target.
  const std::string body =
      "  %s = add i32 %ID0, %ID1\n"
      "  %t = add i32 %s, %xx\n"
      "  %u = add i32 %t, %X\n"
      "  %f = uitofp i32 %u to float\n"
      "  store float %f, float* %out, align 4\n"
      "  ret void\n"
      "}\n";
  // The expected order puts the id calls after the entry block's allocas and before the first
  // store.
  const std::string head =
      "define void @root(float* %out, i32 %xx, i32 %X) {\n"
      "entry:\n"
      "  %a = alloca float, align 4\n"
      "  %b = alloca i32, align 4\n";
  // On spir32 the id call returns i32 and is used directly. On spir64 it returns i64 and each
  // result is truncated to i32, which shifts the value numbers so the ids are %1 and %3.
  const struct {
    TargetID target;
    std::string ids;
    std::string id0, id1;
    const char* declaration;
  } cases[] = {
      {TargetID::kSpir32,
       "  %0 = call i32 @_Z13get_global_idj(i32 0)\n"
       "  %1 = call i32 @_Z13get_global_idj(i32 1)\n",
       "%0", "%1", "declare i32 @_Z13get_global_idj(i32)\n"},
      {TargetID::kSpir64,
       "  %0 = call i64 @_Z13get_global_idj(i32 0)\n"
       "  %1 = trunc i64 %0 to i32\n"
       "  %2 = call i64 @_Z13get_global_idj(i32 1)\n"
       "  %3 = trunc i64 %2 to i32\n",
       "%1", "%3", "declare i64 @_Z13get_global_idj(i32)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.target));
    Translation t(kernel, c.target);
    ASSERT_TRUE(t.module);
    ASSERT_FALSE(t.transformer->ValidateAndReshapeRSFunctions());
    std::string expected = head + c.ids + "  store float 0.000000e+00, float* %a, align 4\n" + body;
    // The length 4 is the length of "%ID0" and "%ID1", so exactly the placeholder is replaced.
    expected.replace(expected.find("%ID0"), 4, c.id0);
    expected.replace(expected.find("%ID1"), 4, c.id1);
    EXPECT_EQ(testing::Print(*t.Function("root")), expected);
    // The id function is declared once, with the return width of the target.
    EXPECT_EQ(testing::Print(*t.Function("_Z13get_global_idj")), c.declaration);
    EXPECT_EQ(testing::CheckModule(*t.module), "");
  }
}

// A module after the whole transformation, from "define" to the end.
std::string TranslatedFunctions(Translation& t) {
  // If the text held no "define", find would return npos and substr would throw std::out_of_range.
  const std::string text = t.Text();
  return text.substr(text.find("define"));
}

// Run performs the whole transformation. The kernel's own attribute group, including a string
// attribute, and the helper's many attributes must not reach the output.
TEST(TransformerTest, AttributesAndCallingConventions) {
  Translation t(R"(
define void @root(float* readonly %in, float* %out) #0 {
  %v = load float, float* %in
  %r = call float @_Z4sqrtf(float %v) #3
  %t = call i32 bitcast (float (float)* @scale to i32 (float)*)(float %r)
  %f = bitcast i32 %t to float
  store float %f, float* %out
  ret void
}
define internal float @scale(float %v) #1 {
  %m = fmul float %v, 2.0
  ret float %m
}
declare float @_Z4sqrtf(float) #2
attributes #0 = { optsize ssp sspstrong uwtable "target-cpu"="x" }
attributes #1 = { alignstack=8 naked noimplicitfloat noredzone noreturn nonlazybind returns_twice sspreq }
attributes #2 = { readnone }
attributes #3 = { nounwind }
)" + testing::KernelMetadata({{"root", "3"}}));
  ASSERT_TRUE(t.module);
  ASSERT_FALSE(t.transformer->Run());
  // The kernel is rebuilt with descriptor parameters and without the attributes of the
  // script's function; the others lose the unsupported ones and gain nounwind.
  const std::string text = TranslatedFunctions(t);
  // Each fragment is searched on its own, so the checks do not depend on the order of the output
  // or the text between fragments.
  for (const char* line : {
           "define spir_kernel void @root(%struct.rs_allocation addrspace(1)* %in, "
           "%struct.rs_allocation addrspace(1)* %out) #0 {\n",
           "  %r = call spir_func float @_Z4sqrtf(float %v) #0\n",
           "  %t = call spir_func i32 bitcast (float (float)* @scale to i32 (float)*)(float %r)\n",
           "; Function Attrs: nounwind\n"
           "define internal spir_func float @scale(float %v) #0 {\n",
           "; Function Attrs: nounwind readnone\n"
           "declare spir_func float @_Z4sqrtf(float) #1\n",
           "; Function Attrs: nounwind\n"
           "declare spir_func i32 @_Z13get_global_idj(i32) #0\n",
           "attributes #0 = { nounwind }\n"
           "attributes #1 = { nounwind readnone }\n\n",
           "!1 = !{!\"kernel_arg_addr_space\", i32 1, i32 1}\n",
           "!6 = !{!\"kernel_arg_name\", !\"in\", !\"out\"}\n",
       })
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  EXPECT_EQ(testing::CheckModule(*t.module), "");

  // With the call's convention matching its callee's, the optimiser keeps the call's work.
  ASSERT_FALSE(Optimizer(*t.module).Optimize(OptLevel::O2));
  const std::string optimized = testing::Print(*t.Function("root"));
  EXPECT_TRUE(optimized.find("call spir_func float @scale(float %r)") != std::string::npos ||
              optimized.find("fmul") != std::string::npos)
      << optimized;
  EXPECT_EQ(optimized.find("unreachable"), std::string::npos) << optimized;
}

// Three kernel slots are named, but root is not defined in the module. k1 has no parameters, and
// k2 mixes an output by reference, a struct, a vector, a global pointer and a coordinate.
TEST(TransformerTest, KernelMetadataAndReflectionRecords) {
  Translation t(R"(
%struct.Pair = type { i32, float }
define void @k1() {
  ret void
}
define void @k2(<4 x float>* %out, %struct.Pair %p, <4 x float> %v, float addrspace(1)* %g, i32 %x) {
  store <4 x float> %v, <4 x float>* %out
  ret void
}
!\23rs_export_var = !{!20}
!\23pragma = !{!21}
!20 = !{!"gScale", !"1"}
!21 = !{!"version", !"1"}
)" + testing::KernelMetadata({{"root", "0"}, {"k1", "0"}, {"k2", "34"}}));
  ASSERT_TRUE(t.module);
  ASSERT_FALSE(t.transformer->Run());
  const std::string text = t.Text();
  // Only k1 and k2 appear in the kernel node. A kernel without parameters gets each argument node
  // with just its tag. k2's four remaining parameters become allocation descriptors in address
  // space 1, listed with the output last and the coordinate gone.
  EXPECT_EQ(text.substr(text.find("!opencl.kernels")),
            "!opencl.kernels = !{!0, !7}\n"
            "!opencl.enable.FP_CONTRACT = !{}\n"
            "!opencl.spir.version = !{!14}\n"
            "!opencl.ocl.version = !{!14}\n\n"
            "!0 = !{void ()* @k1, !1, !2, !3, !4, !5, !6}\n"
            "!1 = !{!\"kernel_arg_addr_space\"}\n"
            "!2 = !{!\"kernel_arg_access_qual\"}\n"
            "!3 = !{!\"kernel_arg_type\"}\n"
            "!4 = !{!\"kernel_arg_base_type\"}\n"
            "!5 = !{!\"kernel_arg_type_qual\"}\n"
            "!6 = !{!\"kernel_arg_name\"}\n"
            "!7 = !{void (%struct.rs_allocation addrspace(1)*, %struct.rs_allocation "
            "addrspace(1)*, %struct.rs_allocation addrspace(1)*, %struct.rs_allocation "
            "addrspace(1)*)* @k2, !8, !9, !10, !11, !12, !13}\n"
            "!8 = !{!\"kernel_arg_addr_space\", i32 1, i32 1, i32 1, i32 1}\n"
            "!9 = !{!\"kernel_arg_access_qual\", !\"none\", !\"none\", !\"none\", !\"none\"}\n"
            "!10 = !{!\"kernel_arg_type\", !\"%struct.rs_allocation addrspace(1)*\", "
            "!\"%struct.rs_allocation addrspace(1)*\", !\"%struct.rs_allocation addrspace(1)*\", "
            "!\"%struct.rs_allocation addrspace(1)*\"}\n"
            "!11 = !{!\"kernel_arg_base_type\", !\"%struct.rs_allocation addrspace(1)*\", "
            "!\"%struct.rs_allocation addrspace(1)*\", !\"%struct.rs_allocation addrspace(1)*\", "
            "!\"%struct.rs_allocation addrspace(1)*\"}\n"
            "!12 = !{!\"kernel_arg_type_qual\", !\"\", !\"\", !\"\", !\"\"}\n"
            "!13 = !{!\"kernel_arg_name\", !\"p\", !\"v\", !\"g\", !\"out\"}\n"
            "!14 = !{i32 1, i32 2}\n");
  EXPECT_EQ(testing::CheckModule(*t.module), "");

  // One record per slot, the missing root's empty.
  std::string block;
  // raw_string_ostream buffers its output, so it is flushed before the block is read.
  llvm::raw_string_ostream os(block);
  ASSERT_FALSE(t.writer.Write(os));
  os.flush();
  // Reads a little-endian 32-bit value at a byte offset, going through uint8_t so a char above 127
  // does not sign-extend. For example, the bytes 03 00 00 00 give 3.
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(block[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(block[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(block[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(block[at + 3])) << 24;
  };
  // The count at offset 64 is 3: one record for each slot, including the undefined root.
  ASSERT_EQ(u32(64), 3u);
  const uint32_t strings = u32(84);
  const std::string names[] = {"", "k1", "k2"};
  for (int i = 0; i < 3; ++i) {
    // Records start at the offset stored at 72 and are 24 bytes apart. Each record begins with the
    // offset of its NUL-terminated name.
    const size_t record = u32(72) + 24 * i;
    EXPECT_EQ(std::string(block.c_str() + u32(record)), names[i]);
    // Only k2, whose output is passed by reference, has the flag set.
    EXPECT_EQ(block[record + 10], i == 2 ? 1 : 0);  // output flag
  }
  // The empty name of the first record sits at the very start of the string area, whose offset is
  // stored at 84.
  EXPECT_EQ(u32(u32(72)), strings);

  // Only empty slots: the kernel node exists without operands.
  llvm::Module empty("empty", t.context);
  MetadataWriter writer(&empty);
  // Two null slots still produce the named kernel node, with zero operands.
  ASSERT_FALSE(writer.CreateOpenCLKernelMetadata({nullptr, nullptr}));
  ASSERT_NE(empty.getNamedMetadata("opencl.kernels"), nullptr);
  EXPECT_EQ(empty.getNamedMetadata("opencl.kernels")->getNumOperands(), 0u);
}

// Run must drop the debug attachments on instructions and functions as well as every debug
// metadata node.
TEST(TransformerTest, DebugInformationDoesNotSurvive) {
  Translation t(R"(
define void @root(float* %out, i32 %x) !dbg !10 {
  %f = uitofp i32 %x to float, !dbg !12
  store float %f, float* %out, !dbg !12
  ret void, !dbg !12
}
!llvm.dbg.cu = !{!5}
!llvm.module.flags = !{!8}
!5 = distinct !DICompileUnit(language: DW_LANG_C99, file: !6, emissionKind: LineTablesOnly)
!6 = !DIFile(filename: "k.rs", directory: "/")
!8 = !{i32 2, !"Debug Info Version", i32 3}
!10 = distinct !DISubprogram(name: "root", scope: !6, file: !6, line: 1, type: !11, unit: !5, spFlags: DISPFlagDefinition)
!11 = !DISubroutineType(types: !{})
!12 = !DILocation(line: 2, scope: !10)
)" + testing::KernelMetadata({{"root", "2"}}));
  ASSERT_TRUE(t.module);
  ASSERT_FALSE(t.transformer->Run());
  const std::string text = t.Text();
  EXPECT_EQ(text.find("!dbg"), std::string::npos) << text;
  // Debug metadata kinds all begin with "DI", so no "DI" anywhere in the text means none of those
  // nodes survived.
  EXPECT_EQ(text.find("DI"), std::string::npos) << text;
  EXPECT_EQ(testing::CheckModule(*t.module), "");
}

// A step that left a load or an address computation disagreeing with its pointer's type
// would make the output unreadable: the check at the end of the step refuses it.
TEST(TransformerTest, TypedPointerMismatchesEndTheStep) {
  // Each case damages root after reshaping and gives the exact report the end-of-step check must
  // print.
  const struct {
    const char* what;
    void (*damage)(llvm::Function& root);
    const char* report;
  } cases[] = {
      {"load",
       [](llvm::Function& root) {
         // Loads a float through the second parameter, which after the step is an i32 address in
         // address space 1, as the report shows.
         new llvm::LoadInst(llvm::Type::getFloatTy(root.getContext()), root.getArg(1), "",
                            root.getEntryBlock().getTerminator());
       },
       // The kernel's parameter is now the address of its element in the allocation.
       "FATAL ERROR: Loaded type does not match the pointee type of the address!\n"
       "  %29 = load float, i32 addrspace(1)* %28, align 4\n"},
      {"constant address computation",
       [](llvm::Function& root) {
         llvm::Module& module = *root.getParent();
         llvm::Type* i32 = llvm::Type::getInt32Ty(root.getContext());
         // Builds a constant address computation with float as source type over the i32 global @g,
         // then loads through it.
         llvm::Constant* gep = llvm::ConstantExpr::getGetElementPtr(
             llvm::Type::getFloatTy(root.getContext()), module.getNamedGlobal("g"),
             llvm::ConstantInt::get(i32, 1));
         new llvm::LoadInst(llvm::Type::getFloatTy(root.getContext()), gep, "",
                            root.getEntryBlock().getTerminator());
       },
       "FATAL ERROR: GEP source type does not match the pointee type of the address!\n"
       "float* getelementptr inbounds (float, i32* @g, i32 1)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Translation t(R"(
@g = internal global i32 0
define void @root(float* %out, i32* %p) {
  ret void
}
)" + testing::KernelMetadata({{"root", "2"}}));
    ASSERT_TRUE(t.module);
    // Reshaping first means the damage is applied to the kernel that TransformFunction actually
    // transforms.
    ASSERT_FALSE(t.transformer->ReshapeRSKernelSignature());
    c.damage(*t.Function("root"));
    ::testing::internal::CaptureStderr();
    // The mismatch makes the whole step fail with kFailedToTransformRSFunction. Stderr names the
    // failing rule and the offending instruction or constant.
    EXPECT_EQ(t.transformer->TransformFunction(),
              std::error_code(TranslationError::kFailedToTransformRSFunction));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.report);
  }
}

}  // namespace
}  // namespace ostrel
