// Kernel allocation parameters, the global context and the kernel prototypes: what each
// stage makes of small scripts, and the refusals with their codes and messages.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DataLayout.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/raw_ostream.h>

#include "compiler.h"
#include "kit/ir_test_kit.h"
#include "kit/translation.h"
#include "rs_global_variable_assistant.h"
#include "translation_error.h"

namespace ostrel {
namespace {

using testing::Outcome;
using testing::Translation;

// Occurrences of `piece` in `text`.
size_t Count(const std::string& text, const std::string& piece) {
  // The search restarts one character past each hit, so overlapping occurrences count: "aa" occurs
  // twice in "aaa".
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
    ++count;
  return count;
}

// Each missing piece fails on its own with the full text, so one case reports every piece it
// lacks.
void ExpectPieces(const std::string& text, const std::vector<std::string>& pieces) {
  for (const std::string& piece : pieces)
    EXPECT_NE(text.find(piece), std::string::npos) << "missing: " << piece << "\n" << text;
}

// Steps 2 to 6, then the kernel parameters: the state in which step 7 starts.
Outcome UpToKernelParameters(Translation& t) {
  // Each step is a member-function pointer on the translation's transformer, called in the listed
  // order. The first non-empty error code stops the chain and becomes the outcome.
  return testing::Run([&] {
    for (auto step : {&Transformer::ValidateAndReshapeRSFunctions,
                      &Transformer::TransformRSAllocation, &Transformer::TransformRSSampler,
                      &Transformer::TransformTargetTriple, &Transformer::TransformDataLayout,
                      &Transformer::RemedyRSKernelFunctions})
      if (std::error_code ec = ((*t.transformer).*step)()) return ec;
    // Reaching here means all six steps succeeded.
    return std::error_code();
  });
}

// Each case stops before the global steps, so the printed kernel shows only the parameter rewrite.
// Each allocation parameter becomes a descriptor pointer in address space 1, and its element is
// loaded or addressed through fields read from that descriptor and the work-item id.
TEST(KernelAllocationTest, ElementsAreAddressedThroughDescriptors) {
  const struct {
    const char* what;
    TargetID target;
    const char* signature;
    const char* kernel;
    std::vector<std::string> present;
    // The expected count of work-item id queries in the printed kernel.
    size_t workItemQueries;  // get_global_id(0) calls: one per parameter
  } cases[] = {
      {"new style, a uchar4 by value: loaded from an array of uchar4", TargetID::kSpir32, "35",
       R"(
define void @root(<4 x i8> %in) {
  %a = extractelement <4 x i8> %in, i32 0
  %b = extractelement <4 x i8> %in, i32 1
  ret void
})",
       {"define void @root(%struct.rs_allocation addrspace(1)* %in)",
        "%1 = getelementptr inbounds %struct.rs_allocation, %struct.rs_allocation addrspace(1)* "
        "%in, i32 0, i32 4",
        "%3 = getelementptr inbounds %struct.rs_allocation, %struct.rs_allocation addrspace(1)* "
        "%in, i32 0, i32 2",
        "%8 = mul i32 %7, %4", "%9 = add i32 %8, %6", "%10 = mul i32 %9, %2",
        "%11 = add i32 %10, %5",
        "%13 = bitcast [0 x i8] addrspace(1)* %12 to [0 x <4 x i8>] addrspace(1)*",
        "%14 = getelementptr inbounds [0 x <4 x i8>], [0 x <4 x i8>] addrspace(1)* %13, i32 0, "
        "i32 %11",
        "%15 = load <4 x i8>, <4 x i8> addrspace(1)* %14",
        "%a = extractelement <4 x i8> %15, i32 0", "%b = extractelement <4 x i8> %15, i32 1"},
       1},
      {"on spir64 the index arithmetic is 64-bit", TargetID::kSpir64, "35", R"(
define void @root(float %in) {
  %d = fadd float %in, %in
  ret void
})",
       {"%3 = zext i32 %2 to i64", "%6 = zext i32 %5 to i64",
        "%7 = call i64 @_Z13get_global_idj(i32 0)", "%10 = mul i64 %9, %6",
        "%16 = getelementptr inbounds [0 x float], [0 x float] addrspace(1)* %15, i32 0, i64 %13"},
       1},
      {"old style, untyped: a byte address scaled by the element size", TargetID::kSpir32, "1",
       R"(
define void @root(i8* %in) {
  %v = load i8, i8* %in
  ret void
})",
       {"%12 = getelementptr inbounds %struct.rs_allocation, %struct.rs_allocation "
        "addrspace(1)* %in, i32 0, i32 0",
        "%13 = load i32, i32 addrspace(1)* %12", "%14 = mul i32 %11, %13",
        "%15 = getelementptr inbounds %struct.rs_allocation, %struct.rs_allocation "
        "addrspace(1)* %in, i32 0, i32 8, i32 %14",
        "%v = load i8, i8 addrspace(1)* %15"},
       1},
      {"two parameters: one set of loads and queries each", TargetID::kSpir32, "3", R"(
define void @root(float* %in, float* %out) {
  %v = load float, float* %in
  store float %v, float* %out
  ret void
})",
       {"define void @root(%struct.rs_allocation addrspace(1)* %in, %struct.rs_allocation "
        "addrspace(1)* %out)",
        "store float %v, float addrspace(1)* %28"},
       2},
      {"user data: the pointer to it becomes the parameter, in the global space",
       TargetID::kSpir32, "5", R"(
define void @root(i8* %in, float* %usr) {
  %u = load float, float* %usr
  ret void
})",
       {"define void @root(%struct.rs_allocation addrspace(1)* %in, float addrspace(1)* %usr)",
        "%u = load float, float addrspace(1)* %usr"},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The signature string is passed through the kernel metadata for root. The target is spir32 or
    // spir64 per case.
    Translation t(c.kernel + testing::KernelMetadata({{"root", c.signature}}), c.target);
    ASSERT_TRUE(t.module);
    // ASSERT stops the case on failure, since the pieces below would be meaningless without the
    // rewrite.
    const Outcome outcome = UpToKernelParameters(t);
    ASSERT_EQ(outcome.code, std::error_code()) << outcome.diagnostic;
    // Only root is printed, so the queries counted below are those inside the kernel.
    const std::string text = testing::Print(*t.Function("root"));
    ExpectPieces(text, c.present);
    // The two-parameter case expects 2. The user-data case expects 1, because %usr only changes
    // address space and gets no index.
    EXPECT_EQ(Count(text, "@_Z13get_global_idj(i32 0)"), c.workItemQueries) << text;
    // No i8** may remain in the kernel after the rewrite, in any case.
    EXPECT_EQ(text.find("i8**"), std::string::npos) << text;
  }
}

// A value-returning kernel stores each returned value at its index and returns nothing;
// return attributes that a void result cannot carry go.
TEST(KernelAllocationTest, ReturnedValuesAreStored) {
  // Each case gives the kernel text, the expected new signature, the start of the store and the
  // number of returns. Each return is expected to become one store plus one ret void.
  const struct {
    const char* what;
    const char* kernel;
    const char* signature;
    const char* store;
    size_t returns;
  } cases[] = {
      {"a float4 returned in two places", R"(
define <4 x float> @root(<4 x float> %in) {
entry:
  %x = extractelement <4 x float> %in, i32 0
  %c = fcmp olt float %x, 0.0
  br i1 %c, label %a, label %b
a:
  ret <4 x float> %in
b:
  %d = fadd <4 x float> %in, %in
  ret <4 x float> %d
})",
       "define spir_kernel void @root(%struct.rs_allocation addrspace(1)* %in, "
       "%struct.rs_allocation addrspace(1)* %0)",
       "store <4 x float> ", 2},
      {"a zeroext uchar with noundef", R"(
define noundef zeroext i8 @root(i8 %in) {
  ret i8 %in
})",
       "define spir_kernel void @root(%struct.rs_allocation addrspace(1)* %in, "
       "%struct.rs_allocation addrspace(1)* %0)",
       "store i8 ", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both cases use the same signature string, and the target is left to Translation's default.
    Translation t(c.kernel + testing::KernelMetadata({{"root", "35"}}));
    ASSERT_TRUE(t.module);
    // The full Run is used here, so the signature checked below already carries spir_kernel and
    // the extra output descriptor %0.
    const Outcome outcome = testing::Run([&] { return t.transformer->Run(); });
    ASSERT_EQ(outcome.code, std::error_code()) << outcome.diagnostic;
    const std::string text = testing::Print(*t.Function("root"));
    ExpectPieces(text, {c.signature});
    // The float4 kernel returns in two blocks, so two stores and two ret void are expected. The
    // uchar kernel has one of each.
    EXPECT_EQ(Count(text, c.store), c.returns) << text;
    EXPECT_EQ(Count(text, "ret void"), c.returns) << text;
    // The module check also catches leftover return attributes that a void result cannot carry,
    // such as noundef or zeroext.
    EXPECT_EQ(testing::CheckModule(*t.module), "");
  }
}

// Ten plain globals of mixed types and one constant. The constant @k is not a member and moves
// instead.
TEST(GlobalContextTest, MembersByAlignmentKindSizeAndName) {
  Translation t(R"(
@d = common global i8 0
@b = common global i32 0
@a = common global <4 x float> zeroinitializer
@c = common global double 0.0
@e = common global <3 x float> zeroinitializer
@zz = common global float 0.0
@aa = common global float 0.0
@arr = common global [1 x i32] zeroinitializer
@pair = common global { i32 } zeroinitializer
@v2 = common global <2 x i16> zeroinitializer
@k = constant [2 x float] [float 1.0, float 2.0]
define void @root() {
  ret void
}
)" + testing::KernelMetadata({{"root", "0"}}));
  ASSERT_TRUE(t.module);
  // Classification needs the state after the kernel parameters, so those steps run first.
  ASSERT_EQ(UpToKernelParameters(t).code, std::error_code());
  ASSERT_EQ(t.transformer->ClassifyGlobalVariables(), std::error_code());
  RSGlobalVariableAssistant& globals = t.transformer->globalAssistant();
  std::string order;
  // members() gives the globals in their order inside the context structure, and the names are
  // joined with spaces.
  for (const llvm::GlobalVariable* member : globals.members())
    order += member->getName().str() + " ";
  // The SPIR layout prefers 8-byte alignment for structures; among members of alignment
  // 4: the vector, the array, the integer, then the floats by name.
  EXPECT_EQ(order, "a e pair c v2 arr b aa zz d ");
  // The structure's element types follow the same order as the member names above.
  EXPECT_EQ(testing::Print(*globals.globalContextType()),
            "%struct.global_context = type { <4 x float>, <3 x float>, { i32 }, double, "
            "<2 x i16>, [1 x i32], i32, float, float, i8 }");
  const llvm::GlobalVariable* context = t.module->getNamedGlobal("gGlobalContext");
  ASSERT_NE(context, nullptr);
  // The context itself is one zero-initialised common global of that structure.
  EXPECT_EQ(testing::Print(*context),
            "@gGlobalContext = common global %struct.global_context zeroinitializer");
  // A constant moves to the constant space under its name.
  EXPECT_EQ(testing::Print(*t.module->getNamedGlobal("k")),
            "@k = addrspace(2) constant [2 x float] [float 1.000000e+00, float 2.000000e+00]");

  // The reflected fields: offsets in the structure, the sizes of the values.
  ASSERT_EQ(t.transformer->ReflectGlobalContext(), std::error_code());
  std::string block;
  llvm::raw_string_ostream os(block);
  // The writer returns false on success. Its whole block goes into a string so the test can read
  // raw bytes from it.
  ASSERT_FALSE(t.writer.Write(os));
  os.flush();
  // This reads four bytes starting at `at` with the lowest address as the least significant byte.
  // Bytes 10 00 00 00 give 16.
  auto u32 = [&](size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(block[at + i]);
    return value;
  };
  const llvm::StructLayout* layout =
      t.module->getDataLayout().getStructLayout(globals.globalContextType());
  // The value at 56 is the structure's size from the data layout, and the value at 60 is the
  // number of members.
  EXPECT_EQ(u32(56), layout->getSizeInBytes());
  EXPECT_EQ(u32(60), 10u);
  // These are offset and size pairs in member order. For example, @e's <3 x float> starts at 16
  // and has size 12, but @pair starts at 32 because the layout sets aside 16 bytes for it. @c's
  // double starts at 40, since the 8-byte alignment skips 36. @d's one byte ends at 69.
  const uint32_t expected[][2] = {{0, 16}, {16, 12}, {32, 4}, {40, 8}, {48, 4},
                                  {52, 4}, {56, 4},  {60, 4}, {64, 4}, {68, 1}};
  // Field records are 12 bytes apart from 88, with the offset at +4 and the size at +8. For i = 3
  // the test reads bytes 128 and 132 and expects 40 and 8.
  for (unsigned i = 0; i < 10; ++i) {
    EXPECT_EQ(u32(88 + 12 * i + 4), expected[i][0]) << i;
    EXPECT_EQ(u32(88 + 12 * i + 8), expected[i][1]) << i;
  }
}

TEST(GlobalContextTest, TypeRanksOfTheMemberOrder) {
  // TypeRank is static, so plain types from a local context are enough, with no module or
  // translation.
  llvm::LLVMContext context;
  const struct {
    llvm::Type* type;
    unsigned rank;
  } cases[] = {
      {llvm::FixedVectorType::get(llvm::Type::getFloatTy(context), 4), 16},
      {llvm::Type::getInt8PtrTy(context), 15},
      {llvm::ArrayType::get(llvm::Type::getInt8Ty(context), 2), 14},
      {llvm::StructType::get(context), 13},
      {llvm::FunctionType::get(llvm::Type::getVoidTy(context), false), 12},
      {llvm::Type::getInt64Ty(context), 11},
      {llvm::Type::getPPC_FP128Ty(context), 6},
      {llvm::Type::getFP128Ty(context), 5},
      {llvm::Type::getX86_FP80Ty(context), 4},
      {llvm::Type::getDoubleTy(context), 3},
      {llvm::Type::getFloatTy(context), 2},
      {llvm::Type::getHalfTy(context), 1},
      {llvm::Type::getBFloatTy(context), 0},
      {llvm::Type::getLabelTy(context), 0},
  };
  // The expected ranks are 16 for the vector, 15 for the pointer, 14 for the array, 13 for the
  // structure, 12 for the function and 11 for i64. The floating types follow from 6 down to 1, and
  // bfloat and label both rank 0.
  for (const auto& c : cases)
    EXPECT_EQ(GlobalVariableComparator::TypeRank(c.type), c.rank) << testing::Print(*c.type);
}

// Without plain globals the context is still made: an empty structure of size 0.
TEST(GlobalContextTest, EmptyContext) {
  // A kernel with no globals at all.
  Translation t("define void @root() {\n  ret void\n}\n" +
                testing::KernelMetadata({{"root", "0"}}));
  ASSERT_TRUE(t.module);
  // The same order of steps as the full pipeline is run by hand, up to replacing the globals.
  ASSERT_EQ(UpToKernelParameters(t).code, std::error_code());
  ASSERT_EQ(t.transformer->ClassifyGlobalVariables(), std::error_code());
  ASSERT_EQ(t.transformer->ReflectGlobalContext(), std::error_code());
  EXPECT_EQ(testing::Print(*t.transformer->globalAssistant().globalContextType()),
            "%struct.global_context = type {}");
  ASSERT_EQ(t.transformer->CreateOpenCLPrototype(), std::error_code());
  ASSERT_EQ(t.transformer->ReplaceRSGlobalVariables(), std::error_code());
  // Once the globals are replaced, no global at all remains, @gGlobalContext included.
  EXPECT_EQ(t.module->global_size(), 0u);
  std::string block;
  llvm::raw_string_ostream os(block);
  ASSERT_FALSE(t.writer.Write(os));
  os.flush();
  // These eight bytes are the size and member-count words that the previous test reads at 56 and
  // 60, here both 0.
  EXPECT_EQ(block.substr(56, 8), std::string(8, '\0'));  // size 0, no fields
}

// Constant tables of pointers: pointers to constants become pointers into the constant
// space, table and all; a private pointer kept in constant memory stays one, and the
// correction ends.
TEST(GlobalContextTest, ConstantPointerTables) {
  // @tbl holds pointers to constants. @nulls holds only null pointers, and its element type stays
  // a private pointer.
  Translation t(R"(
@a = internal constant [2 x float] [float 1.0, float 2.0]
@b = internal constant float 3.0
@tbl = internal constant [2 x float*] [float* getelementptr inbounds ([2 x float], [2 x float]* @a, i32 0, i32 1), float* @b]
@nulls = internal constant [2 x float*] zeroinitializer
define void @root(float* %out, i32 %x) {
  %e = getelementptr inbounds [2 x float*], [2 x float*]* @tbl, i32 0, i32 %x
  %p = load float*, float** %e
  %v = load float, float* %p
  %f = getelementptr inbounds [2 x float*], [2 x float*]* @nulls, i32 0, i32 %x
  %q = load float*, float** %f
  %w = load float, float* %q
  %s = fadd float %v, %w
  store float %s, float* %out
  ret void
}
)" + testing::KernelMetadata({{"root", "2"}}));
  ASSERT_TRUE(t.module);
  // The full pipeline runs, so the address-space changes apply to the tables, their loads and the
  // uses of the loaded pointers.
  const Outcome outcome = testing::Run([&] { return t.transformer->Run(); });
  ASSERT_EQ(outcome.code, std::error_code()) << outcome.diagnostic;
  // The last three pieces show the stop: @nulls moves to space 2, but what it holds stays float*,
  // and so does the load through %q.
  ExpectPieces(t.Text(),
               {"@tbl = internal addrspace(2) constant [2 x float addrspace(2)*] [float "
                "addrspace(2)* getelementptr inbounds ([2 x float], [2 x float] addrspace(2)* "
                "@a, i32 0, i32 1), float addrspace(2)* @b]",
                "@nulls = internal addrspace(2) constant [2 x float*] zeroinitializer",
                "load float addrspace(2)*, float addrspace(2)* addrspace(2)* %",
                "%q = load float*, float* addrspace(2)* %", "%w = load float, float* %q"});
  EXPECT_EQ(testing::CheckModule(*t.module), "");
}

// Which globals each function reaches: through calls (recursion included) and constants
// (cyclic initialisers included), never through a declaration.
TEST(GlobalContextTest, Reachability) {
  // @root reaches @a only through @loop, and @b only through @via's initialiser. @c1 and @c2 refer
  // to each other, and @alone touches nothing.
  Translation t(R"(
@a = common global i32 0
@b = common global i32 0
@c1 = constant i8* bitcast (i8** @c2 to i8*)
@c2 = constant i8* bitcast (i8** @c1 to i8*)
@via = internal global i32* @b
define void @root() {
  call void @loop(i32 3)
  %p = load i8*, i8** @c1
  ret void
}
define internal void @loop(i32 %n) {
  %c = icmp eq i32 %n, 0
  br i1 %c, label %done, label %more
more:
  %m = sub i32 %n, 1
  call void @loop(i32 %m)
  %v = load i32, i32* @a
  ret void
done:
  %w = load i32*, i32** @via
  ret void
}
define internal void @alone() {
  ret void
}
)" + testing::KernelMetadata({{"root", "0"}}));
  ASSERT_TRUE(t.module);
  // No pipeline step runs; reachability is asked of the assistant right on the parsed module.
  RSGlobalVariableAssistant& globals = t.transformer->globalAssistant();
  // This takes a function name and a global name and asks whether the function, or anything it
  // calls, uses that non-constant global.
  auto reaches = [&](const char* function, const char* global) {
    return globals.NonConstantGlobalVariableUsedInFunc(t.Function(function),
                                                      t.module->getNamedGlobal(global));
  };
  // The load of @a sits in the recursive branch of @loop, which @root calls.
  EXPECT_TRUE(reaches("root", "a"));
  EXPECT_TRUE(reaches("root", "b"));    // through the initialiser of @via
  EXPECT_TRUE(reaches("root", "via"));
  // @c1 is constant, so its load does not count even though @root performs it. The cycle through
  // @c2 must still end.
  EXPECT_FALSE(reaches("root", "c1"));  // constant
  EXPECT_TRUE(reaches("loop", "a"));
  // @alone has no calls and no loads.
  EXPECT_FALSE(reaches("alone", "a"));
  // Here the user is @via itself, and its initialiser names @b.
  EXPECT_TRUE(globals.GlobalVariableUsedInUser(t.module->getNamedGlobal("via"),
                                               t.module->getNamedGlobal("b")));
}

// Each case runs the whole pipeline with signature "2". Globals become members of the context in
// address space 2, or descriptor parameters in address space 1 for allocations and pointer
// globals. The helpers that use them gain these as leading parameters and receive them at each
// call.
TEST(PrototypeTest, SubstitutesTakeTheirGlobals) {
  const struct {
    const char* what;
    const char* script;
    std::vector<std::string> present;
  } cases[] = {
      {"members through nested constant expressions, two in one instruction", R"(
@m = common global [2 x float] zeroinitializer
define void @root(float* %out) {
  %i = load i32, i32* bitcast (float* getelementptr ([2 x float], [2 x float]* @m, i32 0, i32 1) to i32*)
  %c = icmp eq i32 %i, 0
  %p = select i1 %c, float* getelementptr ([2 x float], [2 x float]* @m, i32 0, i32 0), float* getelementptr ([2 x float], [2 x float]* @m, i32 0, i32 1)
  %v = load float, float* %p
  store float %v, float* %out
  ret void
})",
       {"%m = getelementptr inbounds %struct.global_context, %struct.global_context "
        "addrspace(2)* %gGlobalContext, i32 0, i32 0",
        "getelementptr inbounds [2 x float], [2 x float] addrspace(2)* %m, i32 0, i32 1",
        "bitcast float addrspace(2)* %", " to i32 addrspace(2)*",
        "select i1 %c, float addrspace(2)* %", "load float, float addrspace(2)* %"}},
      {"every member gets its address in member order, named like it (made unique)", R"(
@a = common global float 0.0
@b = common global float 0.0
@c = common global float 0.0
define void @root(float* %out) {
  %a = load float, float* @c
  %b = load float, float* @a
  %s = fadd float %a, %b
  store float %s, float* %out
  ret void
})",
       {"%a1 = getelementptr inbounds %struct.global_context, %struct.global_context "
        "addrspace(2)* %gGlobalContext, i32 0, i32 0\n"
        "  %b2 = getelementptr inbounds %struct.global_context, %struct.global_context "
        "addrspace(2)* %gGlobalContext, i32 0, i32 1\n"
        "  %c = getelementptr inbounds %struct.global_context, %struct.global_context "
        "addrspace(2)* %gGlobalContext, i32 0, i32 2\n",
        "%a = load float, float addrspace(2)* %c", "%b = load float, float addrspace(2)* %a1"}},
      {"an address inside an allocation's data keeps its offset", R"(
%struct.rs_allocation = type { i32, i32, i32, i32, i32, i32, i32, i32, [0 x i8] }
@gTable = common global %struct.rs_allocation zeroinitializer
define void @root(i8* %out) {
  %v = load i8, i8* getelementptr (%struct.rs_allocation, %struct.rs_allocation* @gTable, i32 0, i32 8, i32 4)
  store i8 %v, i8* %out
  ret void
})",
       {"define spir_kernel void @root(%struct.rs_allocation addrspace(1)* %gTable, "
        "%struct.rs_allocation addrspace(1)* %out)",
        "getelementptr inbounds %struct.rs_allocation, %struct.rs_allocation addrspace(1)* "
        "%gTable, i32 0, i32 8, i32 4"}},
      {"a recursive helper passes its globals on to itself", R"(
@depth = common global i32 0
define void @root(i32* %out) {
  %v = call i32 @down(i32 3)
  store i32 %v, i32* %out
  ret void
}
define internal i32 @down(i32 %n) {
  %d = load i32, i32* @depth
  %c = icmp sgt i32 %n, %d
  br i1 %c, label %more, label %done
more:
  %m = sub i32 %n, 1
  %r = call i32 @down(i32 %m)
  ret i32 %r
done:
  ret i32 %n
})",
       {"call spir_func i32 @down(%struct.global_context addrspace(2)* %gGlobalContext, i32 3)",
        "define internal spir_func i32 @down(%struct.global_context addrspace(2)* "
        "%gGlobalContext, i32 %n)",
        "call spir_func i32 @down(%struct.global_context addrspace(2)* %gGlobalContext, "
        "i32 %m)"}},
      // Helpers in clang's order: inner is substituted first, so the call in outer that is
      // cloned next already passes the pointer global itself.
      {"a pointer global read two helper levels down", R"(
@gLut = common global i32* null
define void @root(i32* %out, i32 %x) {
  %a = call i32 @inner(i32 %x)
  %b = call i32 @outer(i32 %x)
  %r = add i32 %a, %b
  store i32 %r, i32* %out
  ret void
}
define internal i32 @inner(i32 %x) {
  %p = load i32*, i32** @gLut
  %q = getelementptr inbounds i32, i32* %p, i32 %x
  %v = load i32, i32* %q
  ret i32 %v
}
define internal i32 @outer(i32 %x) {
  %v = call i32 @inner(i32 %x)
  %r = add i32 %v, 1
  ret i32 %r
})",
       {"call spir_func i32 @inner(%struct.rs_allocation addrspace(1)* %gLut, i32 %17)",
        "call spir_func i32 @outer(%struct.rs_allocation addrspace(1)* %gLut, i32 %17)",
        "define internal spir_func i32 @outer(%struct.rs_allocation addrspace(1)* %gLut, "
        "i32 %x)",
        "  %3 = call spir_func i32 @inner(%struct.rs_allocation addrspace(1)* %gLut, i32 %x)\n"
        "  %r = add i32 %3, 1"}},
      {"mutual recursion through a pointer global", R"(
@gLut = common global i32* null
define void @root(i32* %out, i32 %x) {
  %v = call i32 @ping(i32 %x)
  store i32 %v, i32* %out
  ret void
}
define internal i32 @ping(i32 %n) {
  %c = icmp eq i32 %n, 0
  br i1 %c, label %base, label %more
base:
  %p = load i32*, i32** @gLut
  %v = load i32, i32* %p
  ret i32 %v
more:
  %m = sub i32 %n, 1
  %r = call i32 @pong(i32 %m)
  ret i32 %r
}
define internal i32 @pong(i32 %n) {
  %r = call i32 @ping(i32 %n)
  ret i32 %r
})",
       {"call spir_func i32 @ping(%struct.rs_allocation addrspace(1)* %gLut, i32 %17)",
        "call spir_func i32 @pong(%struct.rs_allocation addrspace(1)* %gLut, i32 %m)",
        "define internal spir_func i32 @pong(%struct.rs_allocation addrspace(1)* %gLut, "
        "i32 %n)",
        "call spir_func i32 @ping(%struct.rs_allocation addrspace(1)* %gLut, i32 %n)"}},
      // A name that a new parameter took is made unique, the block's before those of its
      // instructions; the attributes stay with their parameters.
      {"names and attributes of the original", R"(
%struct.rs_allocation = type { i32, i32, i32, i32, i32, i32, i32, i32, [0 x i8] }
@gTable = common global %struct.rs_allocation zeroinitializer
@gScale = common global i32 0
define void @root(i8* %out) {
  %v = call zeroext i8 @peek(i32 4, i16 1)
  store i8 %v, i8* %out
  ret void
}
define internal zeroext i8 @peek(i32 signext %i, i16 zeroext %j) #0 section ".text.peek" align 16 {
gTable:
  %p = getelementptr %struct.rs_allocation, %struct.rs_allocation* @gTable, i32 0, i32 8, i32 %i
  %v = load i8, i8* %p
  %s = load i32, i32* @gScale
  %t = trunc i32 %s to i8
  %gTable1 = mul i8 %v, %t
  %w = trunc i16 %j to i8
  %r = add i8 %gTable1, %w
  ret i8 %r
}
attributes #0 = { noinline "probe"="1" }
)",
       {"define internal spir_func zeroext i8 @peek(%struct.global_context addrspace(2)* "
        "%gGlobalContext, %struct.rs_allocation addrspace(1)* %gTable, i32 signext %i, i16 "
        "zeroext %j) #1 section \".text.peek\" align 16 {\ngTable1:\n",
        "  %gTable12 = mul i8 %v, %t\n", "  %r = add i8 %gTable12, %w\n",
        "attributes #1 = { noinline nounwind \"probe\"=\"1\" }"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The same kernel metadata serves every case, so only the script varies.
    Translation t(c.script + testing::KernelMetadata({{"root", "2"}}));
    ASSERT_TRUE(t.module);
    const Outcome outcome = testing::Run([&] { return t.transformer->Run(); });
    ASSERT_EQ(outcome.code, std::error_code()) << outcome.diagnostic;
    ExpectPieces(t.Text(), c.present);
    // The module must pass the check after every rewrite, so the cloned helpers and calls are well
    // formed.
    EXPECT_EQ(testing::CheckModule(*t.module), "");
  }
}

// Substituting a function takes its uses to the front of each use list, in reverse code
// order, and leaves the others in their order: a function's own uses then come first when
// a later step looks for them.
TEST(PrototypeTest, SubstitutesPutTheirUsesFirst) {
  // @first and @second each call @tick twice around a load of @g. @root calls @tick before calling
  // them.
  Translation t(R"(
@g = common global i32 0
define internal void @tick(i32 %n) {
  ret void
}
define internal void @first() {
  call void @tick(i32 1)
  %v = load i32, i32* @g
  call void @tick(i32 2)
  ret void
}
define internal void @second() {
  call void @tick(i32 3)
  %v = load i32, i32* @g
  call void @tick(i32 4)
  ret void
}
define void @root() {
  call void @tick(i32 0)
  call void @first()
  call void @second()
  %v = load i32, i32* @g
  ret void
}
)" + testing::KernelMetadata({{"root", "0"}}));
  ASSERT_TRUE(t.module);
  // The steps stop right after prototype creation, before globals are replaced, so the call order
  // seen is what that step leaves.
  ASSERT_EQ(UpToKernelParameters(t).code, std::error_code());
  ASSERT_EQ(t.transformer->ClassifyGlobalVariables(), std::error_code());
  ASSERT_EQ(t.transformer->ReflectGlobalContext(), std::error_code());
  ASSERT_EQ(t.transformer->CreateOpenCLPrototype(), std::error_code());
  std::vector<uint64_t> order;
  // users() walks @tick's use list from its head, and every use here is a direct call.
  for (llvm::User* user : t.Function("tick")->users()) {
    llvm::Value* argument = llvm::cast<llvm::CallInst>(user)->getArgOperand(0);
    order.push_back(llvm::cast<llvm::ConstantInt>(argument)->getZExtValue());
  }
  // The calls from @second come first (4, 3), then those from @first (2, 1), each pair reversed,
  // and @root's call 0 comes last.
  EXPECT_EQ(order, (std::vector<uint64_t>{4, 3, 2, 1, 0}));
}

TEST(PrototypeTest, NamesAreCutAtTheFirstDot) {
  llvm::LLVMContext context;
  std::unique_ptr<llvm::Module> module = testing::ParseIR(context, R"(
@gIn.mirror_2D = global i32 0
@plain = global i32 0
@.hidden = global i32 0
)");
  ASSERT_TRUE(module);
  // GetGlobalVariableNames is static and keeps the input order, one name per global.
  const std::vector<llvm::StringRef> names = Transformer::GetGlobalVariableNames(
      {module->getNamedGlobal("gIn.mirror_2D"), module->getNamedGlobal("plain"),
       module->getNamedGlobal(".hidden")});
  // @.hidden starts with a dot, so its name is cut to nothing.
  EXPECT_EQ(names, (std::vector<llvm::StringRef>{"gIn", "plain", ""}));
}

// Each case runs the whole pipeline and must stop with kFailedToTransformRSFunction. Each also
// prints the value that could not follow the globals.
TEST(PrototypeTest, UsesThatCannotFollowTheGlobalsAreRefused) {
  const struct {
    const char* what;
    const char* script;
    const char* diagnostic;
  } cases[] = {
      {"a function of external linkage, no kernel, that reaches a global", R"(
@g = common global float 0.0
define void @root(float* %out) {
  %v = call float @helper()
  store float %v, float* %out
  ret void
}
define float @helper() {
  %v = load float, float* @g
  ret float %v
})",
       "FATAL ERROR: define float @helper() {\n  %v = load float, float* @g, align 4\n  ret "
       "float %v\n}\n\n"},
      {"a substituted function whose address is taken", R"(
@g = common global float 0.0
define void @root(float* %out) {
  %slot = alloca float ()*
  store float ()* @helper, float ()** %slot
  %v = call float @helper()
  store float %v, float* %out
  ret void
}
define internal float @helper() {
  %v = load float, float* @g
  ret float %v
})",
       "FATAL ERROR:   store float ()* @helper, float ()** %slot, align 8\n"},
      {"a pointer global written", R"(
@gLut = common global float* null
define void @root(float* %out) {
  store float* %out, float** @gLut
  ret void
})",
       "FATAL ERROR:   store float addrspace(1)* %16, %struct.rs_allocation* @gLut, align 8\n"},
      {"a pointer global's address passed to a helper", R"(
@gLut = common global float* null
define void @root(float* %out) {
  %v = call float @first(float** @gLut)
  store float %v, float* %out
  ret void
}
define internal float @first(float** %gLut) {
  %p = load float*, float** %gLut
  %v = load float, float* %p
  ret float %v
})",
       "FATAL ERROR:   %v = call float @first(%struct.rs_allocation* @gLut)\n"},
      {"a global that a constant still refers to", R"(
@x = common global i32 0
@px = constant i32* @x
define void @root(i32* %out) {
  %p = load i32*, i32** @px
  %v = load i32, i32* %p
  store i32 %v, i32* %out
  ret void
})",
       "FATAL ERROR: @x = common global i32 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The output parameter makes each script need the same signature "2".
    Translation t(c.script + testing::KernelMetadata({{"root", "2"}}));
    ASSERT_TRUE(t.module);
    const Outcome outcome = testing::Run([&] { return t.transformer->Run(); });
    EXPECT_EQ(outcome.code, std::error_code(TranslationError::kFailedToTransformRSFunction));
    // The diagnostic prints the value as it stands when refused, so later cases show types already
    // rewritten. An example is the store through @gLut, now typed %struct.rs_allocation*.
    EXPECT_EQ(outcome.diagnostic, c.diagnostic);
  }
}

// A function that uses a global it was not given has no parameter to take its place.
TEST(PrototypeTest, AGlobalWithoutItsParameterIsRefused) {
  // @g is read directly in the kernel, but prototype creation is skipped below, so @root never
  // gets a parameter for it.
  Translation t(R"(
@g = common global float 0.0
define void @root() {
  %v = load float, float* @g
  ret void
}
)" + testing::KernelMetadata({{"root", "0"}}));
  ASSERT_TRUE(t.module);
  // The steps up to classification run as usual.
  ASSERT_EQ(UpToKernelParameters(t).code, std::error_code());
  ASSERT_EQ(t.transformer->ClassifyGlobalVariables(), std::error_code());
  // ReplaceRSGlobalVariables runs right after classification, without ReflectGlobalContext and
  // CreateOpenCLPrototype.
  const Outcome outcome =
      testing::Run([&] { return t.transformer->ReplaceRSGlobalVariables(); });
  EXPECT_EQ(outcome.code, std::error_code(TranslationError::kFailedToTransformRSFunction));
  // The refused value is the load itself, printed with its alignment.
  EXPECT_EQ(outcome.diagnostic, "FATAL ERROR:   %v = load float, float* @g, align 4\n");
}

}  // namespace
}  // namespace ostrel
