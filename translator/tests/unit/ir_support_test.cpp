// The IR builder of a translation and the aligner.
#include <string>

#include <gtest/gtest.h>
#include <llvm/IR/BasicBlock.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>

#include "aligner.h"
#include "compiler.h"
#include "ir_builder.h"
#include "kit/ir_test_kit.h"

namespace ostrel {
namespace {

// Checks that the size type follows the target's pointer width (i32 for kSpir32, i64 for kSpir64)
// and that vector types come out right for every element kind.
TEST(IRBuilderTest, TargetTypes) {
  llvm::LLVMContext context;
  IRBuilder spir32(context, TargetID::kSpir32);
  IRBuilder spir64(context, TargetID::kSpir64);
  EXPECT_EQ(spir32.getSizeType(), llvm::Type::getInt32Ty(context));
  EXPECT_EQ(spir64.getSizeType(), llvm::Type::getInt64Ty(context));

  // Each row pairs an element kind and a length with the printed IR type expected. Signed and
  // unsigned kinds give the same integer width, e.g. kChar and kUChar both give i8, since LLVM
  // integer types carry no sign.
  const struct {
    ElementKind kind;
    unsigned length;
    const char* type;
  } cases[] = {
      {ElementKind::kChar, 2, "<2 x i8>"},     {ElementKind::kDouble, 3, "<3 x double>"},
      {ElementKind::kFloat, 4, "<4 x float>"}, {ElementKind::kHalf, 2, "<2 x half>"},
      {ElementKind::kInt, 3, "<3 x i32>"},     {ElementKind::kLong, 4, "<4 x i64>"},
      {ElementKind::kShort, 2, "<2 x i16>"},   {ElementKind::kUChar, 3, "<3 x i8>"},
      {ElementKind::kUInt, 4, "<4 x i32>"},    {ElementKind::kULong, 2, "<2 x i64>"},
      {ElementKind::kUShort, 4, "<4 x i16>"},
  };
  // Each row is checked twice: as a vector on the 32-bit builder and as a pointer to that vector
  // on the 64-bit builder. The pointer prints as the vector text plus "*", e.g. "<4 x float>*".
  for (const auto& c : cases) {
    EXPECT_EQ(testing::Print(*spir32.getVectorType(c.kind, c.length)), c.type);
    EXPECT_EQ(testing::Print(*spir64.getVectorPointerType(c.kind, c.length)),
              std::string(c.type) + "*");
  }
}

// Checks that SetInsertPointAfterAllocaInsts puts new code after the leading allocas of the entry
// block, or at the very start of the block when it has none.
TEST(IRBuilderTest, NewCodeGoesAfterTheAllocas) {
  llvm::LLVMContext context;
  // withAllocas has three allocas before a store; withoutAllocas has no alloca, so its fence has
  // to land before the add.
  std::unique_ptr<llvm::Module> module = testing::ParseIR(context, R"(
define void @withAllocas() {
  %a = alloca i32
  %b = alloca float
  %c = alloca i8
  store i32 0, i32* %a
  ret void
}
define void @withoutAllocas(i32 %v) {
  %s = add i32 %v, 1
  ret void
}
)");
  ASSERT_TRUE(module);
  IRBuilder builder(context, TargetID::kSpir32);
  // One builder serves both functions; each call moves its insertion point, so the second fence
  // goes into the second function.
  for (const char* name : {"withAllocas", "withoutAllocas"}) {
    llvm::BasicBlock& entry = module->getFunction(name)->getEntryBlock();
    builder.SetInsertPointAfterAllocaInsts(&entry);
    // The fence is only a marker: where it shows up in the printed text shows where the insertion
    // point was.
    builder.CreateFence(llvm::AtomicOrdering::SequentiallyConsistent);
  }
  // The allocas and the store print with alignments although the source gave none; these are
  // filled in when the IR is parsed, not by the builder.
  EXPECT_EQ(testing::Print(*module->getFunction("withAllocas")),
            "define void @withAllocas() {\n"
            "  %a = alloca i32, align 4\n"
            "  %b = alloca float, align 4\n"
            "  %c = alloca i8, align 1\n"
            "  fence seq_cst\n"
            "  store i32 0, i32* %a, align 4\n"
            "  ret void\n"
            "}\n");
  EXPECT_EQ(testing::Print(*module->getFunction("withoutAllocas")),
            "define void @withoutAllocas(i32 %v) {\n"
            "  fence seq_cst\n"
            "  %s = add i32 %v, 1\n"
            "  ret void\n"
            "}\n");
}

// Checks that the aligner gives globals an explicit alignment from the target data layout, keeps
// alignments already given, and adds missing alignments to the pointer arguments of memory
// intrinsics.
TEST(AlignerTest, ExplicitAlignmentsFromTheTargetLayout) {
  // The input holds a double, a three-element float vector, a constant in address space 2, a
  // pointer whose size depends on the target, a global with its own alignment, and memcpy, memset
  // and memmove calls with and without argument alignments.
  const std::string ir = R"(
@d = global double 0.0
@v = internal global <3 x float> zeroinitializer
@c = addrspace(2) constant float 1.0
@p = global i8* null
@keep = global i8 0, align 2
define void @f(i8* %dst) {
  %a = alloca <4 x float>, align 16
  %a8 = bitcast <4 x float>* %a to i8*
  call void @llvm.memcpy.p0i8.p0i8.i32(i8* %dst, i8* %a8, i32 16, i1 false)
  %odd = getelementptr i8, i8* %a8, i32 3
  call void @llvm.memset.p0i8.i32(i8* %odd, i8 0, i32 4, i1 false)
  call void @llvm.memmove.p0i8.p0i8.i32(i8* align 2 %dst, i8* %odd, i32 4, i1 false)
  %f = bitcast i8* %dst to float*
  %l = load float, float* %f, align 1
  ret void
}
declare void @llvm.memcpy.p0i8.p0i8.i32(i8*, i8*, i32, i1)
declare void @llvm.memset.p0i8.i32(i8*, i8, i32, i1)
declare void @llvm.memmove.p0i8.p0i8.i32(i8*, i8*, i32, i1)
)";
  // Expected for both targets: the memcpy source from the 16-aligned alloca gets align 16. %dst
  // and %odd (offset 3) get align 1, the align 2 already on the memmove destination stays, and the
  // load keeps its align 1.
  const std::string body =
      "define void @f(i8* %dst) {\n"
      "  %a = alloca <4 x float>, align 16\n"
      "  %a8 = bitcast <4 x float>* %a to i8*\n"
      "  call void @llvm.memcpy.p0i8.p0i8.i32(i8* align 1 %dst, i8* align 16 %a8, i32 16, "
      "i1 false)\n"
      "  %odd = getelementptr i8, i8* %a8, i32 3\n"
      "  call void @llvm.memset.p0i8.i32(i8* align 1 %odd, i8 0, i32 4, i1 false)\n"
      "  call void @llvm.memmove.p0i8.p0i8.i32(i8* align 2 %dst, i8* align 1 %odd, i32 4, "
      "i1 false)\n"
      "  %f = bitcast i8* %dst to float*\n"
      "  %l = load float, float* %f, align 1\n"
      "  ret void\n"
      "}\n";
  // Each target gets a fresh context and module, because the aligner changes the module in place.
  for (TargetID id : {TargetID::kSpir32, TargetID::kSpir64}) {
    SCOPED_TRACE(static_cast<int>(id));
    llvm::LLVMContext context;
    std::unique_ptr<llvm::Module> module = testing::ParseIR(context, ir);
    ASSERT_TRUE(module);
    const Target target(id);
    // The data layout must be set before aligning, since every alignment checked below is read
    // from it.
    module->setDataLayout(target.dataLayout);
    // Align is expected to return false for this input; the checks that follow read the changed
    // module.
    EXPECT_FALSE(Aligner(target).Align(*module));
    EXPECT_EQ(testing::Print(*module->getNamedGlobal("d")), "@d = global double 0.000000e+00, align 8");
    // The <3 x float> holds 12 bytes but is expected at align 16, so a vector's alignment is not
    // just its element's alignment of 4.
    EXPECT_EQ(testing::Print(*module->getNamedGlobal("v")),
              "@v = internal global <3 x float> zeroinitializer, align 16");
    // The address space makes no difference: the constant float still gets 4.
    EXPECT_EQ(testing::Print(*module->getNamedGlobal("c")),
              "@c = addrspace(2) constant float 1.000000e+00, align 4");
    // Only the pointer differs between targets: 4 bytes on kSpir32, 8 on kSpir64.
    EXPECT_EQ(testing::Print(*module->getNamedGlobal("p")),
              id == TargetID::kSpir32 ? "@p = global i8* null, align 4"
                                      : "@p = global i8* null, align 8");
    // The existing align 2 stays, although an i8 on its own would get 1.
    EXPECT_EQ(testing::Print(*module->getNamedGlobal("keep")), "@keep = global i8 0, align 2");
    EXPECT_EQ(testing::Print(*module->getFunction("f")), body);
  }
}

}  // namespace
}  // namespace ostrel
