#include "rs_builtin.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>

#include "address_space_corrector.h"
#include "compiler.h"
#include "ir_builder.h"
#include "kit/ir_test_kit.h"
#include "kit/lowering.h"
#include "rs_builtin_analyzer.h"
#include "translation_error.h"

namespace ostrel {
namespace {

using testing::InOrder;
using testing::Lowering;

// The table's 765 rows are split among the listed handlers. Each listed count must match and the
// counts must add up to the table size. A row whose handler is missing from this list would make
// some listed count fall short.
TEST(RSBuiltinTest, HandlerTableHasTheCountOfEveryHandler) {
  // Empty IR is enough, since only the table is read.
  Lowering l("");
  const RSBuiltin::HandlerTable& table = l.lowering->handlers();
  EXPECT_EQ(table.size(), 765u);
  const std::pair<RSBuiltin::Handler, size_t> expected[] = {
      {&RSBuiltin::CreateReturnWithLargeTypeWrapper, 76},
      {&RSBuiltin::rsVLoad, 72},
      {&RSBuiltin::rsVLoadLarge, 18},
      {&RSBuiltin::rsVStore, 90},
      {&RSBuiltin::rsGetElementAt, 3},
      {&RSBuiltin::rsSetElementAt, 2},
      {&RSBuiltin::rsGetElementAt_typed, 102},
      {&RSBuiltin::rsGetLargeElementAt, 18},
      {&RSBuiltin::rsSetElementAt_typed, 120},
      {&RSBuiltin::rsYuv, 5},
      {&RSBuiltin::rsGetDimX, 1},
      {&RSBuiltin::rsGetDimY, 1},
      {&RSBuiltin::rsGetDimZ, 1},
      {&RSBuiltin::rsAtomicArithmetic, 14},
      {&RSBuiltin::rsAtomicDecOrInc, 4},
      {&RSBuiltin::rsAtomicCas, 2},
      {&RSBuiltin::rsLgammaFractFrexpSincosModf, 24},
      {&RSBuiltin::rsClamp, 6},
      {&RSBuiltin::rsStep, 3},
      {&RSBuiltin::rsRemquo, 4},
      {&RSBuiltin::rsSample, 2},
      {&RSBuiltin::rsPackColorTo8888, 4},
      {&RSBuiltin::rsUnpackColor8888, 1},
      {&RSBuiltin::rsNativeMath, 100},
      {&RSBuiltin::rsIsObjectAllocation, 1},
      {&RSBuiltin::rsSetObjectAllocation, 1},
      {&RSBuiltin::rsFrac, 1},
      {&RSBuiltin::rsDebug, 46},
      {&RSBuiltin::rsMatrix, 43},
  };
  size_t total = 0;
  for (const auto& [handler, count] : expected) {
    // The init-capture copies the structured binding, which a C++17 lambda cannot capture
    // directly. Rows are matched by their member-function pointer.
    EXPECT_EQ(std::count_if(table.begin(), table.end(),
                            [handler = handler](const auto& row) { return row.second == handler; }),
              static_cast<std::ptrdiff_t>(count));
    total += count;
  }
  // The listed counts account for all 765 rows.
  EXPECT_EQ(total, 765u);
  // The keys are the conversion set without the two names that have no handler.
  for (const auto& row : table) EXPECT_EQ(ConversionBuiltins().count(row.first), 1u) << row.first.str();
  // The two names left out of the table. The dispatcher test below shows the allocation form
  // passing through untouched.
  EXPECT_EQ(table.count("_Z13rsClearObjectP13rs_allocation"), 0u);
  EXPECT_EQ(table.count("_Z13rsClearObjectP10rs_sampler"), 0u);
}

// A name with no handler is left declared and reported as success without a message. This holds
// for an OpenCL math function, a conversion built-in without a handler, and a plain function
// alike.
TEST(RSBuiltinTest, DispatcherLeavesWhatHasNoHandler) {
  Lowering l(R"(
declare float @_Z4sqrtf(float)
declare void @_Z13rsClearObjectP13rs_allocation(%struct.rs_allocation*)
declare float @helper(float)
)");
  ASSERT_TRUE(l.module);
  for (const char* name : {"_Z4sqrtf", "_Z13rsClearObjectP13rs_allocation", "helper"}) {
    SCOPED_TRACE(name);
    // A false error code: the dispatcher succeeds by doing nothing, and the declaration stays.
    EXPECT_FALSE(l.Lower(name));
    EXPECT_NE(l.module->getFunction(name), nullptr);
    EXPECT_EQ(l.messages, "");
  }
}

TEST(RSBuiltinTest, NameGenerators) {
  // The prefix is the OpenCL atomic's mangled name without its parameters, with its length
  // recomputed. "atomic_or" has 9 characters, giving "_Z9atomic_or". Inc and Cas, which the table
  // gives to other handlers, yield an empty prefix.
  const std::pair<const char*, const char*> atomics[] = {
      {"_Z10rsAtomicOrPVii", "_Z9atomic_or"},   {"_Z11rsAtomicAddPVjj", "_Z10atomic_add"},
      {"_Z11rsAtomicAndPVii", "_Z10atomic_and"}, {"_Z11rsAtomicMaxPVjj", "_Z10atomic_max"},
      {"_Z11rsAtomicMinPVii", "_Z10atomic_min"}, {"_Z11rsAtomicSubPVjj", "_Z10atomic_sub"},
      {"_Z11rsAtomicXorPVii", "_Z10atomic_xor"}, {"_Z11rsAtomicIncPVi", ""},
      {"_Z11rsAtomicCasPViii", ""},
  };
  for (const auto& [name, prefix] : atomics)
    EXPECT_EQ(RSBuiltin::GetOpenCLAtomicFuncNamePrefix(name), prefix) << name;

  // Four names indexed by address space 0 to 3. Spaces 0 and 2 keep the plain pointer mangling,
  // while spaces 1 and 3 put U3AS1 or U3AS3 after the P. lgamma becomes lgamma_r with length 8,
  // and native_sincos becomes sincos with length 6.
  const struct {
    const char* name;
    AddressSpaceNames names;
  } math[] = {
      {"_Z5fractfPf", {"_Z5fractfPf", "_Z5fractfPU3AS1f", "_Z5fractfPf", "_Z5fractfPU3AS3f"}},
      {"_Z6lgammaDv2_fPDv2_i",
       {"_Z8lgamma_rDv2_fPDv2_i", "_Z8lgamma_rDv2_fPU3AS1Dv2_i", "_Z8lgamma_rDv2_fPDv2_i",
        "_Z8lgamma_rDv2_fPU3AS3Dv2_i"}},
      {"_Z13native_sincosDv4_fPS_",
       {"_Z6sincosDv4_fPS_", "_Z6sincosDv4_fPU3AS1S_", "_Z6sincosDv4_fPS_",
        "_Z6sincosDv4_fPU3AS3S_"}},
      {"_Z6remquoffPi",
       {"_Z6remquoffPi", "_Z6remquoffPU3AS1i", "_Z6remquoffPi", "_Z6remquoffPU3AS3i"}},
      {"_Z3abcf", {"_Z3abcf", "U3AS1_Z3abcf", "_Z3abcf", "U3AS3_Z3abcf"}},
  };
  for (const auto& c : math) {
    // Filled in by the generator from one mangled name.
    AddressSpaceNames names;
    RSBuiltin::GenerateLgammaFractFrexpSincosModfFuncName(c.name, names);
    EXPECT_EQ(names, c.names) << c.name;
  }
}

// Each RS atomic, called on a global and on a local pointer, must become the OpenCL atomic mangled
// for that space. That atomic is declared with the call's pointer type.
TEST(RSBuiltinTest, AtomicsBecomeTheOpenCLAtomicsOfTheirAddressSpace) {
  const struct {
    const char* builtin;
    const char* global;
    const char* local;
  } atomics[] = {
      {"_Z11rsAtomicAddPVii", "_Z10atomic_addPVU3AS1ii", "_Z10atomic_addPVU3AS3ii"},
      {"_Z11rsAtomicAddPVjj", "_Z10atomic_addPVU3AS1jj", "_Z10atomic_addPVU3AS3jj"},
      {"_Z11rsAtomicSubPVii", "_Z10atomic_subPVU3AS1ii", "_Z10atomic_subPVU3AS3ii"},
      {"_Z11rsAtomicSubPVjj", "_Z10atomic_subPVU3AS1jj", "_Z10atomic_subPVU3AS3jj"},
      {"_Z11rsAtomicAndPVii", "_Z10atomic_andPVU3AS1ii", "_Z10atomic_andPVU3AS3ii"},
      {"_Z11rsAtomicAndPVjj", "_Z10atomic_andPVU3AS1jj", "_Z10atomic_andPVU3AS3jj"},
      {"_Z10rsAtomicOrPVii", "_Z9atomic_orPVU3AS1ii", "_Z9atomic_orPVU3AS3ii"},
      {"_Z10rsAtomicOrPVjj", "_Z9atomic_orPVU3AS1jj", "_Z9atomic_orPVU3AS3jj"},
      {"_Z11rsAtomicXorPVii", "_Z10atomic_xorPVU3AS1ii", "_Z10atomic_xorPVU3AS3ii"},
      {"_Z11rsAtomicXorPVjj", "_Z10atomic_xorPVU3AS1jj", "_Z10atomic_xorPVU3AS3jj"},
      {"_Z11rsAtomicMinPVii", "_Z10atomic_minPVU3AS1ii", "_Z10atomic_minPVU3AS3ii"},
      {"_Z11rsAtomicMinPVjj", "_Z10atomic_minPVU3AS1jj", "_Z10atomic_minPVU3AS3jj"},
      {"_Z11rsAtomicMaxPVii", "_Z10atomic_maxPVU3AS1ii", "_Z10atomic_maxPVU3AS3ii"},
      {"_Z11rsAtomicMaxPVjj", "_Z10atomic_maxPVU3AS1jj", "_Z10atomic_maxPVU3AS3jj"},
      {"_Z11rsAtomicIncPVi", "_Z10atomic_incPVU3AS1i", "_Z10atomic_incPVU3AS3i"},
      {"_Z11rsAtomicIncPVj", "_Z10atomic_incPVU3AS1j", "_Z10atomic_incPVU3AS3j"},
      {"_Z11rsAtomicDecPVi", "_Z10atomic_decPVU3AS1i", "_Z10atomic_decPVU3AS3i"},
      {"_Z11rsAtomicDecPVj", "_Z10atomic_decPVU3AS1j", "_Z10atomic_decPVU3AS3j"},
      {"_Z11rsAtomicCasPViii", "_Z14atomic_cmpxchgPVU3AS1iii", "_Z14atomic_cmpxchgPVU3AS3iii"},
      {"_Z11rsAtomicCasPVjjj", "_Z14atomic_cmpxchgPVU3AS1jjj", "_Z14atomic_cmpxchgPVU3AS3jjj"},
  };
  // Collects every OpenCL name produced. The 40 checked at the end are 20 built-ins times two
  // spaces, so no two built-ins share a name.
  std::set<std::string> declared;
  for (const auto& a : atomics) {
    SCOPED_TRACE(a.builtin);
    const std::string name = a.builtin;
    // Counts the mangled letters after "PV": "_Z11rsAtomicAddPVii" gives 19 - 15 - 2 = 2, and
    // "_Z11rsAtomicIncPVi" gives 1. The declaration and both calls carry that many i32 values
    // after the pointer.
    const unsigned values = name.back() == 'i' || name.back() == 'j'
                                ? static_cast<unsigned>(name.size() - name.find("PV") - 2)
                                : 0;
    // params holds value types for the declarations and args the values for the calls. Both start
    // with a comma, since they follow the pointer.
    std::string params, args;
    for (unsigned i = 0; i != values; ++i) {
      params += ", i32";
      // Values start at 7 and differ from each other, so the printed call shows every argument in
      // its place.
      args += ", i32 " + std::to_string(i + 7);
    }
    // One call on global memory, one on local memory, both with the same arguments.
    const std::string ir = "declare i32 @" + name + "(i32*" + params + ")\n" +
                           "declare i32 @\"" + name + ".call1\"(i32 addrspace(1)*" + params + ")\n" +
                           "declare i32 @\"" + name + ".call3\"(i32 addrspace(3)*" + params + ")\n" +
                           "define i32 @k(i32 addrspace(1)* %g, i32 addrspace(3)* %l) {\n" +
                           "  %a = call i32 @\"" + name + ".call1\"(i32 addrspace(1)* %g" + args + ")\n" +
                           "  %b = call i32 @\"" + name + ".call3\"(i32 addrspace(3)* %l" + args + ")\n" +
                           "  %s = add i32 %a, %b\n  ret i32 %s\n}\n";
    Lowering l(ir);
    ASSERT_TRUE(l.module);
    // Stops here on failure, since the checks below dereference the looked-up OpenCL functions.
    ASSERT_FALSE(l.Lower(name));
    // The global call comes first, then the local one, each with its own pointer and the same
    // values.
    EXPECT_TRUE(InOrder(l.Text("k"), {std::string("call i32 @") + a.global + "(i32 addrspace(1)* %g" + args + ")",
                                     std::string("call i32 @") + a.local + "(i32 addrspace(3)* %l" + args + ")"}));
    // Each OpenCL declaration takes the pointer type of its own space.
    EXPECT_EQ(testing::Print(*l.module->getFunction(a.global)->getFunctionType()),
              "i32 (i32 addrspace(1)*" + params + ")");
    EXPECT_EQ(testing::Print(*l.module->getFunction(a.local)->getFunctionType()),
              "i32 (i32 addrspace(3)*" + params + ")");
    // The RenderScript declaration stays, without calls, for the clean-up.
    EXPECT_TRUE(l.module->getFunction(name)->use_empty());
    EXPECT_EQ(testing::CheckModule(*l.module), "");
    declared.insert({a.global, a.local});
  }
  EXPECT_EQ(declared.size(), 40u);
}

TEST(RSBuiltinTest, AtomicOnPrivateOrConstantMemoryIsRefused) {
  // Private memory, space 2 and space 4 are each tried in a module of their own.
  for (const char* space : {"", " addrspace(2)", " addrspace(4)"}) {
    SCOPED_TRACE(space);
    // @k makes the refused call. @j makes one on global memory that would be accepted on its own.
    Lowering l(std::string(R"(
declare i32 @_Z11rsAtomicIncPVi(i32*)
declare i32 @"_Z11rsAtomicIncPVi.call"(i32)") + space + R"(*)
declare i32 @"_Z11rsAtomicIncPVi.call1"(i32 addrspace(1)*)
define i32 @k(i32 addrspace(1)* %g, i32)" + space + R"(* %p) {
  %a = call i32 @"_Z11rsAtomicIncPVi.call"(i32)" + space + R"(* %p)
  ret i32 %a
}
define i32 @j(i32 addrspace(1)* %g) {
  %a = call i32 @"_Z11rsAtomicIncPVi.call1"(i32 addrspace(1)* %g)
  ret i32 %a
}
)");
    ASSERT_TRUE(l.module);
    EXPECT_EQ(l.Lower("_Z11rsAtomicIncPVi"), TranslationError::kUnsupportedAddressSpaceUsage);
    // The message prints the refused call as a call of the built-in, with its pointer's space.
    EXPECT_EQ(l.messages, std::string("FATAL ERROR:   %a = call i32 @_Z11rsAtomicIncPVi(i32") + space +
                              "* %p)\n");
    // No call was redirected; the two declarations made before stay.
    EXPECT_TRUE(InOrder(l.Text("j"), {"call i32 @_Z11rsAtomicIncPVi(i32 addrspace(1)* %g)"}));
    EXPECT_NE(l.module->getFunction("_Z10atomic_incPVU3AS1i"), nullptr);
  }
}

// The element index of a 1D, 2D and 3D access: x; y * S + x; ((z * H) + y) * S + x, with
// the stride S (descriptor element 4) loaded before the height H (element 2); 64-bit on
// spir64, from zero-extended coordinates and fields.
TEST(RSBuiltinTest, ElementIndexPerDimensionAndTarget) {
  // Worked numbers: with x = 3, y = 2 and S = 10, the 2D index is 2 * 10 + 3 = 23. Adding z = 1
  // and H = 5, the 3D index is ((1 * 5) + 2) * 10 + 3 = 73. Descriptor element 8 is a byte array,
  // cast to an array of the element type and indexed by that value.
  const struct {
    const char* builtin;
    const char* coordinates;
    TargetID target;
    const char* body;
  } cases[] = {
      {"_Z18rsGetElementAt_int13rs_allocationj", "i32 %x", TargetID::kSpir32, R"(
  %3 = getelementptr inbounds %struct.rs_allocation, %struct.rs_allocation addrspace(1)* %0, i32 0, i32 8
  %4 = bitcast [0 x i8] addrspace(1)* %3 to [0 x i32] addrspace(1)*
  %5 = getelementptr inbounds [0 x i32], [0 x i32] addrspace(1)* %4, i32 0, i32 %1
  %6 = load i32, i32 addrspace(1)* %5, align 4
  ret i32 %6
)"},
      {"_Z18rsGetElementAt_int13rs_allocationjj", "i32 %x, i32 %y", TargetID::kSpir32, R"(
  %4 = getelementptr inbounds %struct.rs_allocation, %struct.rs_allocation addrspace(1)* %0, i32 0, i32 4
  %5 = load i32, i32 addrspace(1)* %4, align 4
  %6 = mul i32 %2, %5
  %7 = add i32 %6, %1
  %8 = getelementptr inbounds %struct.rs_allocation, %struct.rs_allocation addrspace(1)* %0, i32 0, i32 8
  %9 = bitcast [0 x i8] addrspace(1)* %8 to [0 x i32] addrspace(1)*
  %10 = getelementptr inbounds [0 x i32], [0 x i32] addrspace(1)* %9, i32 0, i32 %7
  %11 = load i32, i32 addrspace(1)* %10, align 4
  ret i32 %11
)"},
      {"_Z18rsGetElementAt_int13rs_allocationjjj", "i32 %x, i32 %y, i32 %z", TargetID::kSpir32, R"(
  %5 = getelementptr inbounds %struct.rs_allocation, %struct.rs_allocation addrspace(1)* %0, i32 0, i32 4
  %6 = load i32, i32 addrspace(1)* %5, align 4
  %7 = getelementptr inbounds %struct.rs_allocation, %struct.rs_allocation addrspace(1)* %0, i32 0, i32 2
  %8 = load i32, i32 addrspace(1)* %7, align 4
  %9 = mul i32 %3, %8
  %10 = add i32 %9, %2
  %11 = mul i32 %10, %6
  %12 = add i32 %11, %1
  %13 = getelementptr inbounds %struct.rs_allocation, %struct.rs_allocation addrspace(1)* %0, i32 0, i32 8
  %14 = bitcast [0 x i8] addrspace(1)* %13 to [0 x i32] addrspace(1)*
  %15 = getelementptr inbounds [0 x i32], [0 x i32] addrspace(1)* %14, i32 0, i32 %12
  %16 = load i32, i32 addrspace(1)* %15, align 4
  ret i32 %16
)"},
      {"_Z18rsGetElementAt_int13rs_allocationj", "i32 %x", TargetID::kSpir64, R"(
  %3 = zext i32 %1 to i64
  %4 = getelementptr inbounds %struct.rs_allocation, %struct.rs_allocation addrspace(1)* %0, i32 0, i32 8
  %5 = bitcast [0 x i8] addrspace(1)* %4 to [0 x i32] addrspace(1)*
  %6 = getelementptr inbounds [0 x i32], [0 x i32] addrspace(1)* %5, i32 0, i64 %3
  %7 = load i32, i32 addrspace(1)* %6, align 4
  ret i32 %7
)"},
      {"_Z18rsGetElementAt_int13rs_allocationjj", "i32 %x, i32 %y", TargetID::kSpir64, R"(
  %4 = getelementptr inbounds %struct.rs_allocation, %struct.rs_allocation addrspace(1)* %0, i32 0, i32 4
  %5 = load i32, i32 addrspace(1)* %4, align 4
  %6 = zext i32 %5 to i64
  %7 = zext i32 %2 to i64
  %8 = mul i64 %7, %6
  %9 = zext i32 %1 to i64
  %10 = add i64 %8, %9
  %11 = getelementptr inbounds %struct.rs_allocation, %struct.rs_allocation addrspace(1)* %0, i32 0, i32 8
  %12 = bitcast [0 x i8] addrspace(1)* %11 to [0 x i32] addrspace(1)*
  %13 = getelementptr inbounds [0 x i32], [0 x i32] addrspace(1)* %12, i32 0, i64 %10
  %14 = load i32, i32 addrspace(1)* %13, align 4
  ret i32 %14
)"},
      {"_Z18rsGetElementAt_int13rs_allocationjjj", "i32 %x, i32 %y, i32 %z", TargetID::kSpir64, R"(
  %5 = getelementptr inbounds %struct.rs_allocation, %struct.rs_allocation addrspace(1)* %0, i32 0, i32 4
  %6 = load i32, i32 addrspace(1)* %5, align 4
  %7 = zext i32 %6 to i64
  %8 = getelementptr inbounds %struct.rs_allocation, %struct.rs_allocation addrspace(1)* %0, i32 0, i32 2
  %9 = load i32, i32 addrspace(1)* %8, align 4
  %10 = zext i32 %9 to i64
  %11 = zext i32 %3 to i64
  %12 = mul i64 %11, %10
  %13 = zext i32 %2 to i64
  %14 = add i64 %12, %13
  %15 = mul i64 %14, %7
  %16 = zext i32 %1 to i64
  %17 = add i64 %15, %16
  %18 = getelementptr inbounds %struct.rs_allocation, %struct.rs_allocation addrspace(1)* %0, i32 0, i32 8
  %19 = bitcast [0 x i8] addrspace(1)* %18 to [0 x i32] addrspace(1)*
  %20 = getelementptr inbounds [0 x i32], [0 x i32] addrspace(1)* %19, i32 0, i64 %17
  %21 = load i32, i32 addrspace(1)* %20, align 4
  ret i32 %21
)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.builtin);
    const std::string builtin = c.builtin;
    std::string params, args;
    // Splits "i32 %x, i32 %y" at ", ". Each coordinate adds ", i32" to the parameter list and
    // itself to the arguments. The last split finds no separator and leaves an empty tail, which
    // ends the loop.
    for (llvm::StringRef rest = c.coordinates; !rest.empty();) {
      auto [one, tail] = rest.split(", ");
      params += ", i32";
      args += ", " + one.str();
      rest = tail;
    }
    Lowering l("declare i32 @" + builtin + "([1 x i32]" + params + ")\n" +
                   "declare i32 @\"" + builtin + ".call\"(%struct.rs_allocation addrspace(1)*" + params + ")\n" +
                   "define i32 @k(%struct.rs_allocation addrspace(1)* %a, " + c.coordinates + ") {\n" +
                   "  %v = call i32 @\"" + builtin + ".call\"(%struct.rs_allocation addrspace(1)* %a" + args + ")\n" +
                   "  ret i32 %v\n}\n",
               c.target);
    ASSERT_TRUE(l.module);
    // Lowering turns the declaration into a definition, which Text then prints with its body.
    ASSERT_FALSE(l.Lower(builtin));
    // The printed function starts with its define line. The rest, from the first newline on, must
    // equal the case's body, whose leading newline lines up with that one, followed by the closing
    // brace.
    const std::string text = l.Text(builtin);
    EXPECT_EQ(text.substr(text.find('\n')), c.body + std::string("}\n"));
    EXPECT_EQ(testing::CheckModule(*l.module), "");
  }
}

// One case per lowering shape: the declaration and its caller in, the lowered function and
// the caller out.
struct ShapeCase {
  // Labels the case in failure traces.
  const char* what;
  const char* builtin;
  const char* ir;
  const char* lowered;  // the builtin's name afterwards, or `function`, as printed
  // When set, the function printed instead of the built-in. An example is the caller k, when a
  // call is only renamed and the built-in gets no body.
  const char* function = nullptr;
};

// Runs one case on spir32 unless told otherwise. Lowering must succeed, and the printed function
// must equal lowered, with a newline put in front to match the raw string's leading one.
void ExpectLowering(const ShapeCase& c, TargetID target = TargetID::kSpir32) {
  SCOPED_TRACE(c.what);
  Lowering l(c.ir, target);
  ASSERT_TRUE(l.module);
  // On failure the message stream is shown.
  ASSERT_FALSE(l.Lower(c.builtin)) << l.messages;
  EXPECT_EQ("\n" + l.Text(c.function ? c.function : c.builtin), c.lowered);
  EXPECT_EQ(l.messages, "");
  EXPECT_EQ(testing::CheckModule(*l.module), "");
}

// On spir32 every index stays 32-bit. The typed forms read the stride from descriptor element 4,
// and the untyped forms multiply by the element size in element 0.
TEST(RSBuiltinTest, ElementAccessHandlers) {
  // Worked offsets: the long3 setter by pointer shifts the index left by 5, so index 3 lands at
  // byte 96 and 24 bytes are copied. The float3 vector load shifts by 2, so index 4 lands at byte
  // 16, and 12 bytes come back through an aligned temporary. The long3 vector load shifts by 3, so
  // index 2 starts at byte 16. The untyped setter copies element-size bytes from descriptor
  // element 0 and is defined under its _internal name.
  const ShapeCase cases[] = {
      {"typed getter: the float3 at index 1 starts at byte 16",
       "_Z21rsGetElementAt_float313rs_allocationj", R"(
declare <3 x float> @_Z21rsGetElementAt_float313rs_allocationj([1 x i32], i32)
declare <3 x float> @"_Z21rsGetElementAt_float313rs_allocationj.call"(%struct.rs_allocation addrspace(1)*, i32)
define <3 x float> @k(%struct.rs_allocation addrspace(1)* %a) {
  %v = call <3 x float> @"_Z21rsGetElementAt_float313rs_allocationj.call"(%struct.rs_allocation addrspace(1)* %a, i32 1)
  ret <3 x float> %v
}
)", R"(
define <3 x float> @_Z21rsGetElementAt_float313rs_allocationj(%struct.rs_allocation addrspace(1)* %0, i32 %1) {
  %3 = getelementptr inbounds %struct.rs_allocation, %struct.rs_allocation addrspace(1)* %0, i32 0, i32 8
  %4 = bitcast [0 x i8] addrspace(1)* %3 to [0 x <3 x float>] addrspace(1)*
  %5 = getelementptr inbounds [0 x <3 x float>], [0 x <3 x float>] addrspace(1)* %4, i32 0, i32 %1
  %6 = load <3 x float>, <3 x float> addrspace(1)* %5, align 16
  ret <3 x float> %6
}
)"},
      {"typed setter by value", "_Z21rsSetElementAt_float413rs_allocationDv4_fj", R"(
declare void @_Z21rsSetElementAt_float413rs_allocationDv4_fj([1 x i32], <4 x float>, i32)
declare void @"_Z21rsSetElementAt_float413rs_allocationDv4_fj.call"(%struct.rs_allocation addrspace(1)*, <4 x float>, i32)
define void @k(%struct.rs_allocation addrspace(1)* %a, <4 x float> %v, i32 %x) {
  call void @"_Z21rsSetElementAt_float413rs_allocationDv4_fj.call"(%struct.rs_allocation addrspace(1)* %a, <4 x float> %v, i32 %x)
  ret void
}
)", R"(
define void @_Z21rsSetElementAt_float413rs_allocationDv4_fj(%struct.rs_allocation addrspace(1)* %0, <4 x float> %1, i32 %2) {
  %4 = getelementptr inbounds %struct.rs_allocation, %struct.rs_allocation addrspace(1)* %0, i32 0, i32 8
  %5 = bitcast [0 x i8] addrspace(1)* %4 to [0 x <4 x float>] addrspace(1)*
  %6 = getelementptr inbounds [0 x <4 x float>], [0 x <4 x float>] addrspace(1)* %5, i32 0, i32 %2
  store <4 x float> %1, <4 x float> addrspace(1)* %6, align 16
  ret void
}
)"},
      {"long3 set by pointer: 24 bytes at index * 32, alignment 32",
       "_Z20rsSetElementAt_long313rs_allocationDv3_ljj", R"(
declare void @_Z20rsSetElementAt_long313rs_allocationDv3_ljj([1 x i32], <3 x i64>*, i32, i32)
declare void @"_Z20rsSetElementAt_long313rs_allocationDv3_ljj.call"(%struct.rs_allocation addrspace(1)*, <3 x i64>*, i32, i32)
define void @k(%struct.rs_allocation addrspace(1)* %a, <3 x i64>* %v, i32 %x, i32 %y) {
  call void @"_Z20rsSetElementAt_long313rs_allocationDv3_ljj.call"(%struct.rs_allocation addrspace(1)* %a, <3 x i64>* %v, i32 %x, i32 %y)
  ret void
}
)", R"(
define void @_Z20rsSetElementAt_long313rs_allocationDv3_ljj(%struct.rs_allocation addrspace(1)* %0, <3 x i64>* %1, i32 %2, i32 %3) {
  %5 = getelementptr inbounds %struct.rs_allocation, %struct.rs_allocation addrspace(1)* %0, i32 0, i32 4
  %6 = load i32, i32 addrspace(1)* %5, align 4
  %7 = mul i32 %3, %6
  %8 = add i32 %7, %2
  %9 = shl i32 %8, 5
  %10 = getelementptr inbounds %struct.rs_allocation, %struct.rs_allocation addrspace(1)* %0, i32 0, i32 8, i32 %9
  %11 = bitcast <3 x i64>* %1 to i8*
  call void @llvm.memcpy.p1i8.p0i8.i64(i8 addrspace(1)* align 32 %10, i8* align 32 %11, i64 24, i1 false)
  ret void
}
)"},
      {"long3 set by value: a store into an array of its own type",
       "_Z20rsSetElementAt_long313rs_allocationDv3_lj", R"(
declare void @_Z20rsSetElementAt_long313rs_allocationDv3_lj(%struct.rs_allocation addrspace(1)*, <3 x i64>, i32)
define void @k(%struct.rs_allocation addrspace(1)* %a, <3 x i64> %v, i32 %x) {
  call void @_Z20rsSetElementAt_long313rs_allocationDv3_lj(%struct.rs_allocation addrspace(1)* %a, <3 x i64> %v, i32 %x)
  ret void
}
)", R"(
define void @_Z20rsSetElementAt_long313rs_allocationDv3_lj(%struct.rs_allocation addrspace(1)* %0, <3 x i64> %1, i32 %2) {
  %4 = getelementptr inbounds %struct.rs_allocation, %struct.rs_allocation addrspace(1)* %0, i32 0, i32 8
  %5 = bitcast [0 x i8] addrspace(1)* %4 to [0 x <3 x i64>] addrspace(1)*
  %6 = getelementptr inbounds [0 x <3 x i64>], [0 x <3 x i64>] addrspace(1)* %5, i32 0, i32 %2
  store <3 x i64> %1, <3 x i64> addrspace(1)* %6, align 32
  ret void
}
)"},
      {"long4 get through the result pointer", "_Z20rsGetElementAt_long413rs_allocationjj", R"(
declare void @_Z20rsGetElementAt_long413rs_allocationjj(<4 x i64>*, [1 x i32], i32, i32)
declare void @"_Z20rsGetElementAt_long413rs_allocationjj.call"(<4 x i64>*, %struct.rs_allocation addrspace(1)*, i32, i32)
define void @k(%struct.rs_allocation addrspace(1)* %a, <4 x i64>* %r) {
  call void @"_Z20rsGetElementAt_long413rs_allocationjj.call"(<4 x i64>* %r, %struct.rs_allocation addrspace(1)* %a, i32 2, i32 3)
  ret void
}
)", R"(
define void @_Z20rsGetElementAt_long413rs_allocationjj(<4 x i64>* %0, %struct.rs_allocation addrspace(1)* %1, i32 %2, i32 %3) {
  %5 = getelementptr inbounds %struct.rs_allocation, %struct.rs_allocation addrspace(1)* %1, i32 0, i32 4
  %6 = load i32, i32 addrspace(1)* %5, align 4
  %7 = mul i32 %3, %6
  %8 = add i32 %7, %2
  %9 = getelementptr inbounds %struct.rs_allocation, %struct.rs_allocation addrspace(1)* %1, i32 0, i32 8
  %10 = bitcast [0 x i8] addrspace(1)* %9 to [0 x <4 x i64>] addrspace(1)*
  %11 = getelementptr inbounds [0 x <4 x i64>], [0 x <4 x i64>] addrspace(1)* %10, i32 0, i32 %8
  %12 = bitcast <4 x i64>* %0 to i8*
  %13 = bitcast <4 x i64> addrspace(1)* %11 to i8 addrspace(1)*
  call void @llvm.memcpy.p0i8.p1i8.i64(i8* align 32 %12, i8 addrspace(1)* align 32 %13, i64 32, i1 false)
  ret void
}
)"},
      {"vector load: float3 at index 4 is 12 bytes from byte 16",
       "_Z25rsAllocationVLoadX_float313rs_allocationj", R"(
declare <3 x float> @_Z25rsAllocationVLoadX_float313rs_allocationj(%struct.rs_allocation addrspace(1)*, i32)
define <3 x float> @k(%struct.rs_allocation addrspace(1)* %a) {
  %v = call <3 x float> @_Z25rsAllocationVLoadX_float313rs_allocationj(%struct.rs_allocation addrspace(1)* %a, i32 4)
  ret <3 x float> %v
}
)", R"(
define <3 x float> @_Z25rsAllocationVLoadX_float313rs_allocationj(%struct.rs_allocation addrspace(1)* %0, i32 %1) {
  %3 = alloca <3 x float>, align 16
  %4 = shl i32 %1, 2
  %5 = getelementptr inbounds %struct.rs_allocation, %struct.rs_allocation addrspace(1)* %0, i32 0, i32 8, i32 %4
  %6 = bitcast <3 x float>* %3 to i8*
  call void @llvm.memcpy.p0i8.p1i8.i64(i8* align 1 %6, i8 addrspace(1)* align 1 %5, i64 12, i1 false)
  %7 = load <3 x float>, <3 x float>* %3, align 16
  ret <3 x float> %7
}
)"},
      {"large vector load through the result pointer",
       "_Z24rsAllocationVLoadX_long313rs_allocationj", R"(
declare void @_Z24rsAllocationVLoadX_long313rs_allocationj(<3 x i64>*, %struct.rs_allocation addrspace(1)*, i32)
define void @k(%struct.rs_allocation addrspace(1)* %a, <3 x i64>* %r, i32 %x) {
  call void @_Z24rsAllocationVLoadX_long313rs_allocationj(<3 x i64>* %r, %struct.rs_allocation addrspace(1)* %a, i32 %x)
  ret void
}
)", R"(
define void @_Z24rsAllocationVLoadX_long313rs_allocationj(<3 x i64>* %0, %struct.rs_allocation addrspace(1)* %1, i32 %2) {
  %4 = shl i32 %2, 3
  %5 = getelementptr inbounds %struct.rs_allocation, %struct.rs_allocation addrspace(1)* %1, i32 0, i32 8, i32 %4
  %6 = bitcast <3 x i64>* %0 to i8*
  call void @llvm.memcpy.p0i8.p1i8.i64(i8* align 1 %6, i8 addrspace(1)* align 1 %5, i64 24, i1 false)
  ret void
}
)"},
      {"vector store of a float3 widened to four lanes copies 12 bytes",
       "_Z26rsAllocationVStoreX_float313rs_allocationDv3_fj", R"(
declare void @_Z26rsAllocationVStoreX_float313rs_allocationDv3_fj(%struct.rs_allocation addrspace(1)*, <4 x float>, i32)
define void @k(%struct.rs_allocation addrspace(1)* %a, <4 x float> %v, i32 %x) {
  call void @_Z26rsAllocationVStoreX_float313rs_allocationDv3_fj(%struct.rs_allocation addrspace(1)* %a, <4 x float> %v, i32 %x)
  ret void
}
)", R"(
define void @_Z26rsAllocationVStoreX_float313rs_allocationDv3_fj(%struct.rs_allocation addrspace(1)* %0, <4 x float> %1, i32 %2) {
  %4 = alloca <4 x float>, align 16
  store <4 x float> %1, <4 x float>* %4, align 16
  %5 = shl i32 %2, 2
  %6 = getelementptr inbounds %struct.rs_allocation, %struct.rs_allocation addrspace(1)* %0, i32 0, i32 8, i32 %5
  %7 = bitcast <4 x float>* %4 to i8*
  call void @llvm.memcpy.p1i8.p0i8.i64(i8 addrspace(1)* align 1 %6, i8* align 1 %7, i64 12, i1 false)
  ret void
}
)"},
      {"untyped getter: data + index * element size, a global pointer",
       "_Z14rsGetElementAt13rs_allocationjj", R"(
declare i8* @_Z14rsGetElementAt13rs_allocationjj(%struct.rs_allocation addrspace(1)*, i32, i32)
define i8* @k(%struct.rs_allocation addrspace(1)* %a, i32 %x, i32 %y) {
  %p = call i8* @_Z14rsGetElementAt13rs_allocationjj(%struct.rs_allocation addrspace(1)* %a, i32 %x, i32 %y)
  ret i8* null
}
)", R"(
define i8 addrspace(1)* @_Z14rsGetElementAt13rs_allocationjj(%struct.rs_allocation addrspace(1)* %0, i32 %1, i32 %2) {
  %4 = getelementptr inbounds %struct.rs_allocation, %struct.rs_allocation addrspace(1)* %0, i32 0, i32 4
  %5 = load i32, i32 addrspace(1)* %4, align 4
  %6 = mul i32 %2, %5
  %7 = add i32 %6, %1
  %8 = getelementptr inbounds %struct.rs_allocation, %struct.rs_allocation addrspace(1)* %0, i32 0, i32 0
  %9 = load i32, i32 addrspace(1)* %8, align 4
  %10 = mul i32 %7, %9
  %11 = getelementptr inbounds %struct.rs_allocation, %struct.rs_allocation addrspace(1)* %0, i32 0, i32 8, i32 %10
  ret i8 addrspace(1)* %11
}
)"},
      {"untyped setter: element-size bytes, under the _internal name",
       "_Z14rsSetElementAt13rs_allocationPvj", R"(
declare void @_Z14rsSetElementAt13rs_allocationPvj(%struct.rs_allocation addrspace(1)*, i8*, i32)
define void @k(%struct.rs_allocation addrspace(1)* %a, i8* %p, i32 %x) {
  call void @_Z14rsSetElementAt13rs_allocationPvj(%struct.rs_allocation addrspace(1)* %a, i8* %p, i32 %x)
  ret void
}
)", R"(
define void @_Z14rsSetElementAt13rs_allocationPvj_internal(%struct.rs_allocation addrspace(1)* %0, i8* %1, i32 %2) {
  %4 = getelementptr inbounds %struct.rs_allocation, %struct.rs_allocation addrspace(1)* %0, i32 0, i32 0
  %5 = load i32, i32 addrspace(1)* %4, align 4
  %6 = mul i32 %2, %5
  %7 = getelementptr inbounds %struct.rs_allocation, %struct.rs_allocation addrspace(1)* %0, i32 0, i32 8, i32 %6
  call void @llvm.memcpy.p1i8.p0i8.i32(i8 addrspace(1)* align 1 %7, i8* align 1 %1, i32 %5, i1 false)
  ret void
}
)", "_Z14rsSetElementAt13rs_allocationPvj_internal"},
      {"dimension Y is descriptor element 2", "_Z19rsAllocationGetDimY13rs_allocation", R"(
declare i32 @_Z19rsAllocationGetDimY13rs_allocation([1 x i32])
declare i32 @"_Z19rsAllocationGetDimY13rs_allocation.call"(%struct.rs_allocation addrspace(1)*)
define i32 @k(%struct.rs_allocation addrspace(1)* %a) {
  %v = call i32 @"_Z19rsAllocationGetDimY13rs_allocation.call"(%struct.rs_allocation addrspace(1)* %a)
  ret i32 %v
}
)", R"(
define i32 @_Z19rsAllocationGetDimY13rs_allocation(%struct.rs_allocation addrspace(1)* %0) {
  %2 = getelementptr inbounds %struct.rs_allocation, %struct.rs_allocation addrspace(1)* %0, i32 0, i32 2
  %3 = load i32, i32 addrspace(1)* %2, align 4
  ret i32 %3
}
)"},
  };
  // Every case must lower, print as expected, leave no message and pass the module check.
  for (const ShapeCase& c : cases) ExpectLowering(c);
}

// rsSetElementAt(dst, rsGetElementAt(src, ...), ...): whichever of the two is lowered first,
// the copy ends with the setter cloned for a source in global memory by the address-space
// correction that follows the lowering.
TEST(RSBuiltinTest, UntypedCopyInEitherLoweringOrder) {
  constexpr const char* kGetter = "_Z14rsGetElementAt13rs_allocationjj";
  constexpr const char* kSetter = "_Z14rsSetElementAt13rs_allocationPvjj";
  // Pieces searched anywhere in the module: the getter now returns a global pointer, and the
  // setter is called through a clone suffixed .1 that takes a global source. The copy then runs
  // global to global. The memcpy piece stops before its length type, so either width matches.
  const std::vector<std::string> cloned = {
      " = call i8 addrspace(1)* @_Z14rsGetElementAt13rs_allocationjj(%struct.rs_allocation "
      "addrspace(1)* %src, i32 %x, i32 %y)",
      "call void @_Z14rsSetElementAt13rs_allocationPvjj_internal.1(%struct.rs_allocation "
      "addrspace(1)* %dst, i8 addrspace(1)* %",
      "define void @_Z14rsSetElementAt13rs_allocationPvjj_internal.1(%struct.rs_allocation "
      "addrspace(1)* %0, i8 addrspace(1)* %1, i32 %2, i32 %3)",
      "call void @llvm.memcpy.p1i8.p1i8.i"};
  for (TargetID target : {TargetID::kSpir32, TargetID::kSpir64}) {
    // Both lowering orders on both targets: four separate modules.
    for (const auto& order : {std::vector<const char*>{kGetter, kSetter},
                              std::vector<const char*>{kSetter, kGetter}}) {
      SCOPED_TRACE(std::string(order[0]) + " first, target " +
                   std::to_string(static_cast<int>(target)));
      // The getter's i8* result is the setter's source pointer, so the address space the getter
      // gains flows into the setter's call.
      Lowering l(R"(
declare i8* @_Z14rsGetElementAt13rs_allocationjj(%struct.rs_allocation addrspace(1)*, i32, i32)
declare void @_Z14rsSetElementAt13rs_allocationPvjj(%struct.rs_allocation addrspace(1)*, i8*, i32, i32)
define void @k(%struct.rs_allocation addrspace(1)* %src, %struct.rs_allocation addrspace(1)* %dst, i32 %x, i32 %y) {
  %p = call i8* @_Z14rsGetElementAt13rs_allocationjj(%struct.rs_allocation addrspace(1)* %src, i32 %x, i32 %y)
  call void @_Z14rsSetElementAt13rs_allocationPvjj(%struct.rs_allocation addrspace(1)* %dst, i8* %p, i32 %x, i32 %y)
  ret void
}
)",
                 target);
      ASSERT_TRUE(l.module);
      for (const char* builtin : order) {
        // Each built-in of the pair is lowered in the case's order, and the message stream is
        // shown on failure.
        ASSERT_FALSE(l.Lower(builtin)) << l.messages;
        EXPECT_EQ(l.messages, "");
      }
      // The correction runs only after both lowerings.
      AddressSpaceCorrector corrector(l.builder, *l.module);
      // A false error code means the correction succeeded.
      ASSERT_FALSE(corrector.FixAddressSpace());
      // The whole module, since the clone is a function of its own.
      const std::string text = l.Text();
      for (const std::string& piece : cloned)
        EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
      EXPECT_EQ(testing::CheckModule(*l.module), "");
    }
  }
}

TEST(RSBuiltinTest, MathColourSamplingAndObjectHandlers) {
  // Worked numbers: step with edge 2.0 and x 3.0 gives 1.0, and with edge 4.0 it gives 0.0.
  // Packing a channel of 0.5 gives 0.5 * 255 + 0.5 = 128.0, which the clamp to [0, 255] keeps and
  // the conversion makes 128; the added alpha 1.0 becomes 255.5 and is clamped to 255. rsFrac of
  // -1.25 floors to -2.0, keeps -2.0 through the int round trip, and leaves 0.75 before the fmin.
  const ShapeCase cases[] = {
      {"step: 0.0 where edge > x, 1.0 elsewhere; four lanes narrowed to a float3",
       "_Z4stepDv3_ff", R"(
declare <3 x float> @_Z4stepDv3_ff(<4 x float>, float)
define <3 x float> @k(<4 x float> %e, float %x) {
  %v = call <3 x float> @_Z4stepDv3_ff(<4 x float> %e, float %x)
  ret <3 x float> %v
}
)", R"(
define <3 x float> @_Z4stepDv3_ff(<4 x float> %0, float %1) {
  %3 = extractelement <4 x float> %0, i64 0
  %4 = fcmp ogt float %3, %1
  %5 = select i1 %4, float 0.000000e+00, float 1.000000e+00
  %6 = insertelement <4 x float> undef, float %5, i64 0
  %7 = extractelement <4 x float> %0, i64 1
  %8 = fcmp ogt float %7, %1
  %9 = select i1 %8, float 0.000000e+00, float 1.000000e+00
  %10 = insertelement <4 x float> %6, float %9, i64 1
  %11 = extractelement <4 x float> %0, i64 2
  %12 = fcmp ogt float %11, %1
  %13 = select i1 %12, float 0.000000e+00, float 1.000000e+00
  %14 = insertelement <4 x float> %10, float %13, i64 2
  %15 = extractelement <4 x float> %0, i64 3
  %16 = fcmp ogt float %15, %1
  %17 = select i1 %16, float 0.000000e+00, float 1.000000e+00
  %18 = insertelement <4 x float> %14, float %17, i64 3
  %19 = shufflevector <4 x float> %18, <4 x float> undef, <3 x i32> <i32 0, i32 1, i32 2>
  ret <3 x float> %19
}
)"},
      {"step on two lanes", "_Z4stepDv2_ff", R"(
declare <2 x float> @_Z4stepDv2_ff(<2 x float>, float)
define <2 x float> @k(<2 x float> %e, float %x) {
  %v = call <2 x float> @_Z4stepDv2_ff(<2 x float> %e, float %x)
  ret <2 x float> %v
}
)", R"(
define <2 x float> @_Z4stepDv2_ff(<2 x float> %0, float %1) {
  %3 = extractelement <2 x float> %0, i64 0
  %4 = fcmp ogt float %3, %1
  %5 = select i1 %4, float 0.000000e+00, float 1.000000e+00
  %6 = insertelement <2 x float> undef, float %5, i64 0
  %7 = extractelement <2 x float> %0, i64 1
  %8 = fcmp ogt float %7, %1
  %9 = select i1 %8, float 0.000000e+00, float 1.000000e+00
  %10 = insertelement <2 x float> %6, float %9, i64 1
  ret <2 x float> %10
}
)"},
      {"rsFrac through floor, an int round trip and fmin", "_Z6rsFracf", R"(
declare float @_Z6rsFracf(float)
define float @k(float %x) {
  %v = call float @_Z6rsFracf(float %x)
  ret float %v
}
)", R"(
define float @_Z6rsFracf(float %0) {
  %2 = call float @_Z5floorf(float %0)
  %3 = fptosi float %2 to i32
  %4 = sitofp i32 %3 to float
  %5 = fsub float %0, %4
  %6 = call float @_Z4fminff(float %5, float 0x3FEFFFFFE0000000)
  ret float %6
}
)"},
      {"pack three floats, alpha 1.0", "_Z17rsPackColorTo8888fff", R"(
declare <4 x i8> @_Z17rsPackColorTo8888fff(float, float, float)
define <4 x i8> @k(float %r) {
  %v = call <4 x i8> @_Z17rsPackColorTo8888fff(float %r, float %r, float %r)
  ret <4 x i8> %v
}
)", R"(
define <4 x i8> @_Z17rsPackColorTo8888fff(float %0, float %1, float %2) {
  %4 = insertelement <4 x float> undef, float %0, i64 0
  %5 = insertelement <4 x float> %4, float %1, i64 1
  %6 = insertelement <4 x float> %5, float %2, i64 2
  %7 = insertelement <4 x float> %6, float 1.000000e+00, i64 3
  %8 = fmul <4 x float> %7, <float 2.550000e+02, float 2.550000e+02, float 2.550000e+02, float 2.550000e+02>
  %9 = fadd <4 x float> %8, <float 5.000000e-01, float 5.000000e-01, float 5.000000e-01, float 5.000000e-01>
  %10 = call <4 x float> @_Z5clampDv4_fS_S_(<4 x float> %9, <4 x float> zeroinitializer, <4 x float> <float 2.550000e+02, float 2.550000e+02, float 2.550000e+02, float 2.550000e+02>)
  %11 = call <4 x i8> @_Z14convert_uchar4Dv4_f(<4 x float> %10)
  ret <4 x i8> %11
}
)"},
      {"pack four floats", "_Z17rsPackColorTo8888ffff", R"(
declare <4 x i8> @_Z17rsPackColorTo8888ffff(float, float, float, float)
define <4 x i8> @k(float %r) {
  %v = call <4 x i8> @_Z17rsPackColorTo8888ffff(float %r, float %r, float %r, float %r)
  ret <4 x i8> %v
}
)", R"(
define <4 x i8> @_Z17rsPackColorTo8888ffff(float %0, float %1, float %2, float %3) {
  %5 = insertelement <4 x float> undef, float %0, i64 0
  %6 = insertelement <4 x float> %5, float %1, i64 1
  %7 = insertelement <4 x float> %6, float %2, i64 2
  %8 = insertelement <4 x float> %7, float %3, i64 3
  %9 = fmul <4 x float> %8, <float 2.550000e+02, float 2.550000e+02, float 2.550000e+02, float 2.550000e+02>
  %10 = fadd <4 x float> %9, <float 5.000000e-01, float 5.000000e-01, float 5.000000e-01, float 5.000000e-01>
  %11 = call <4 x float> @_Z5clampDv4_fS_S_(<4 x float> %10, <4 x float> zeroinitializer, <4 x float> <float 2.550000e+02, float 2.550000e+02, float 2.550000e+02, float 2.550000e+02>)
  %12 = call <4 x i8> @_Z14convert_uchar4Dv4_f(<4 x float> %11)
  ret <4 x i8> %12
}
)"},
      {"pack a float3", "_Z17rsPackColorTo8888Dv3_f", R"(
declare <4 x i8> @_Z17rsPackColorTo8888Dv3_f(<3 x float>)
define <4 x i8> @k(<3 x float> %c) {
  %v = call <4 x i8> @_Z17rsPackColorTo8888Dv3_f(<3 x float> %c)
  ret <4 x i8> %v
}
)", R"(
define <4 x i8> @_Z17rsPackColorTo8888Dv3_f(<3 x float> %0) {
  %2 = shufflevector <3 x float> %0, <3 x float> undef, <4 x i32> <i32 0, i32 1, i32 2, i32 3>
  %3 = insertelement <4 x float> %2, float 1.000000e+00, i64 3
  %4 = fmul <4 x float> %3, <float 2.550000e+02, float 2.550000e+02, float 2.550000e+02, float 2.550000e+02>
  %5 = fadd <4 x float> %4, <float 5.000000e-01, float 5.000000e-01, float 5.000000e-01, float 5.000000e-01>
  %6 = call <4 x float> @_Z5clampDv4_fS_S_(<4 x float> %5, <4 x float> zeroinitializer, <4 x float> <float 2.550000e+02, float 2.550000e+02, float 2.550000e+02, float 2.550000e+02>)
  %7 = call <4 x i8> @_Z14convert_uchar4Dv4_f(<4 x float> %6)
  ret <4 x i8> %7
}
)"},
      {"pack a float3 that arrives as four lanes", "_Z17rsPackColorTo8888Dv3_f", R"(
declare <4 x i8> @_Z17rsPackColorTo8888Dv3_f(<4 x float>)
define <4 x i8> @k(<4 x float> %c) {
  %v = call <4 x i8> @_Z17rsPackColorTo8888Dv3_f(<4 x float> %c)
  ret <4 x i8> %v
}
)", R"(
define <4 x i8> @_Z17rsPackColorTo8888Dv3_f(<4 x float> %0) {
  %2 = insertelement <4 x float> %0, float 1.000000e+00, i64 3
  %3 = fmul <4 x float> %2, <float 2.550000e+02, float 2.550000e+02, float 2.550000e+02, float 2.550000e+02>
  %4 = fadd <4 x float> %3, <float 5.000000e-01, float 5.000000e-01, float 5.000000e-01, float 5.000000e-01>
  %5 = call <4 x float> @_Z5clampDv4_fS_S_(<4 x float> %4, <4 x float> zeroinitializer, <4 x float> <float 2.550000e+02, float 2.550000e+02, float 2.550000e+02, float 2.550000e+02>)
  %6 = call <4 x i8> @_Z14convert_uchar4Dv4_f(<4 x float> %5)
  ret <4 x i8> %6
}
)"},
      {"pack a float4", "_Z17rsPackColorTo8888Dv4_f", R"(
declare <4 x i8> @_Z17rsPackColorTo8888Dv4_f(<4 x float>)
define <4 x i8> @k(<4 x float> %c) {
  %v = call <4 x i8> @_Z17rsPackColorTo8888Dv4_f(<4 x float> %c)
  ret <4 x i8> %v
}
)", R"(
define <4 x i8> @_Z17rsPackColorTo8888Dv4_f(<4 x float> %0) {
  %2 = fmul <4 x float> %0, <float 2.550000e+02, float 2.550000e+02, float 2.550000e+02, float 2.550000e+02>
  %3 = fadd <4 x float> %2, <float 5.000000e-01, float 5.000000e-01, float 5.000000e-01, float 5.000000e-01>
  %4 = call <4 x float> @_Z5clampDv4_fS_S_(<4 x float> %3, <4 x float> zeroinitializer, <4 x float> <float 2.550000e+02, float 2.550000e+02, float 2.550000e+02, float 2.550000e+02>)
  %5 = call <4 x i8> @_Z14convert_uchar4Dv4_f(<4 x float> %4)
  ret <4 x i8> %5
}
)"},
      {"unpack", "rsUnpackColor8888", R"(
declare <4 x float> @rsUnpackColor8888(<4 x i8>)
define <4 x float> @k(<4 x i8> %c) {
  %v = call <4 x float> @rsUnpackColor8888(<4 x i8> %c)
  ret <4 x float> %v
}
)", R"(
define <4 x float> @rsUnpackColor8888(<4 x i8> %0) {
  %2 = call <4 x float> @_Z14convert_float4Dv4_h(<4 x i8> %0)
  %3 = fmul <4 x float> %2, <float 0x3F70101020000000, float 0x3F70101020000000, float 0x3F70101020000000, float 0x3F70101020000000>
  ret <4 x float> %3
}
)"},
      {"2D sampling reads the image mirror", "_Z8rsSample13rs_allocation10rs_samplerDv2_f", R"(
declare <4 x float> @_Z8rsSample13rs_allocation10rs_samplerDv2_f([1 x i32], [1 x i32], <2 x float>)
declare <4 x float> @"_Z8rsSample13rs_allocation10rs_samplerDv2_f.call"(%opencl.image2d_t addrspace(1)*, i32, <2 x float>)
define <4 x float> @k(%opencl.image2d_t addrspace(1)* %m, i32 %s, <2 x float> %p) {
  %v = call <4 x float> @"_Z8rsSample13rs_allocation10rs_samplerDv2_f.call"(%opencl.image2d_t addrspace(1)* %m, i32 %s, <2 x float> %p)
  ret <4 x float> %v
}
)", R"(
define <4 x float> @k(%opencl.image2d_t addrspace(1)* %m, i32 %s, <2 x float> %p) {
  %v = call <4 x float> @_Z11read_imagef11ocl_image2d11ocl_samplerDv2_f(%opencl.image2d_t addrspace(1)* %m, i32 %s, <2 x float> %p)
  ret <4 x float> %v
}
)", "k"},
      {"1D sampling reads a 1D image", "_Z8rsSample13rs_allocation10rs_samplerf", R"(
declare <4 x float> @_Z8rsSample13rs_allocation10rs_samplerf([1 x i32], [1 x i32], float)
declare <4 x float> @"_Z8rsSample13rs_allocation10rs_samplerf.call"(%opencl.image1d_t addrspace(1)*, i32, float)
define <4 x float> @k(%opencl.image1d_t addrspace(1)* %m, i32 %s, float %p) {
  %v = call <4 x float> @"_Z8rsSample13rs_allocation10rs_samplerf.call"(%opencl.image1d_t addrspace(1)* %m, i32 %s, float %p)
  ret <4 x float> %v
}
)", R"(
define <4 x float> @k(%opencl.image1d_t addrspace(1)* %m, i32 %s, float %p) {
  %v = call <4 x float> @_Z11read_imagef11ocl_image1d11ocl_samplerf(%opencl.image1d_t addrspace(1)* %m, i32 %s, float %p)
  ret <4 x float> %v
}
)", "k"},
      {"rsIsObject: not the null pointer", "_Z10rsIsObject13rs_allocation", R"(
declare zeroext i1 @_Z10rsIsObject13rs_allocation([1 x i32])
declare zeroext i1 @"_Z10rsIsObject13rs_allocation.call"(%struct.rs_allocation addrspace(1)*)
define i1 @k(%struct.rs_allocation addrspace(1)* %a) {
  %v = call zeroext i1 @"_Z10rsIsObject13rs_allocation.call"(%struct.rs_allocation addrspace(1)* %a)
  ret i1 %v
}
)", R"(
define zeroext i1 @_Z10rsIsObject13rs_allocation(%struct.rs_allocation addrspace(1)* %0) {
  %2 = icmp ne %struct.rs_allocation addrspace(1)* %0, null
  ret i1 %2
}
)"},
      {"rsClamp on ushort becomes clamp with the same type", "_Z7rsClampttt", R"(
declare i16 @_Z7rsClampttt(i16, i16, i16)
define i16 @k(i16 %a) {
  %v = call i16 @_Z7rsClampttt(i16 %a, i16 %a, i16 %a)
  ret i16 %v
}
)", R"(
define i16 @k(i16 %a) {
  %v = call i16 @_Z5clampttt(i16 %a, i16 %a, i16 %a)
  ret i16 %v
}
)", "k"},
      {"native normalize becomes normalize", "_Z16native_normalizeDv3_f", R"(
declare <3 x float> @_Z16native_normalizeDv3_f(<3 x float>) nounwind readnone
define <3 x float> @k(<3 x float> %a) {
  %v = call <3 x float> @_Z16native_normalizeDv3_f(<3 x float> %a)
  ret <3 x float> %v
}
)", R"(
; Function Attrs: nounwind readnone
declare <3 x float> @_Z9normalizeDv3_f(<3 x float>) #0
)", "_Z9normalizeDv3_f"},
      {"native rootn becomes rootn", "_Z12native_rootnfi", R"(
declare float @_Z12native_rootnfi(float, i32)
define float @k(float %a) {
  %v = call float @_Z12native_rootnfi(float %a, i32 3)
  ret float %v
}
)", R"(
define float @k(float %a) {
  %v = call float @_Z5rootnfi(float %a, i32 3)
  ret float %v
}
)", "k"},
      {"rsDebug calls go", "_Z7rsDebugPKcf", R"(
declare void @_Z7rsDebugPKcf(i8*, float)
@text = private constant [2 x i8] c"x\00"
define void @k(float %a) {
  call void @_Z7rsDebugPKcf(i8* getelementptr ([2 x i8], [2 x i8]* @text, i32 0, i32 0), float %a)
  ret void
}
)", R"(
define void @k(float %a) {
  ret void
}
)", "k"},
  };
  // Where a built-in is only renamed (clamp, rootn, the samplers) or its calls removed (rsDebug),
  // the caller k is compared. The renamed native normalize keeps its declaration's attributes
  // under the new name.
  for (const ShapeCase& c : cases) ExpectLowering(c);
}

// The output pointer's address space picks the OpenCL name; lgamma becomes lgamma_r and
// native_sincos sincos, also for private memory.
TEST(RSBuiltinTest, PointerOutputMathPerAddressSpace) {
  const struct {
    const char* builtin;
    const char* declaration;  // with %P for the output pointer's type
    const char* call;         // arguments before the pointer
    const char* names[4];     // per space; empty where refused
  } cases[] = {
      {"_Z6lgammafPi", "float (float, i32%P)", "float 1.0",
       {"_Z8lgamma_rfPi", "_Z8lgamma_rfPU3AS1i", "", "_Z8lgamma_rfPU3AS3i"}},
      {"_Z5fractDv2_fPS_", "<2 x float> (<2 x float>, <2 x float>%P)", "<2 x float> zeroinitializer",
       {"_Z5fractDv2_fPS_", "_Z5fractDv2_fPU3AS1S_", "", "_Z5fractDv2_fPU3AS3S_"}},
      {"_Z13native_sincosDv4_fPS_", "<4 x float> (<4 x float>, <4 x float>%P)",
       "<4 x float> zeroinitializer",
       {"_Z6sincosDv4_fPS_", "_Z6sincosDv4_fPU3AS1S_", "", "_Z6sincosDv4_fPU3AS3S_"}},
      {"_Z5frexpfPi", "float (float, i32%P)", "float 1.0",
       {"_Z5frexpfPi", "_Z5frexpfPU3AS1i", "", "_Z5frexpfPU3AS3i"}},
      {"_Z6remquoffPi", "float (float, float, i32%P)", "float 1.0, float 2.0",
       {"_Z6remquoffPi", "_Z6remquoffPU3AS1i", "", "_Z6remquoffPU3AS3i"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.builtin);
    llvm::StringRef declaration = c.declaration;
    // Splits "float (float, i32%P)" into the result "float" and the text "float, i32%P)". The
    // pointee is then "i32", the text between the last ", " and %P.
    auto [result, params] = declaration.split(" (");
    const std::string pointee = params.rsplit(", ").second.split("%P").first.str();
    // Makes the printed function type for one space. %P becomes "*" for space 0 and "
    // addrspace(1)*" for space 1.
    auto typed = [&](const std::string& space) {
      std::string text = declaration.str();
      text.replace(text.find("%P"), 2, space + "*");
      return text;
    };
    // A call per space; each stand-in carries the space its pointer has by then.
    std::string ir = "declare " + result.str() + " @" + c.builtin + "(" +
                     params.str().substr(0, params.size() - 1) + ")\n";
    ir.replace(ir.find("%P"), 2, "*");
    std::string body;
    for (unsigned space = 0; space != 4; ++space) {
      // Space 0 prints no qualifier, while spaces 1 to 3 print addrspace(N).
      const std::string as = space == 0 ? "" : " addrspace(" + std::to_string(space) + ")";
      const std::string standIn = std::string(c.builtin) + ".call" + std::to_string(space);
      std::string type = typed(as);
      ir += "declare " + result.str() + " @\"" + standIn + "\"(" +
            type.substr(type.find('(') + 1) + "\n";
      body += "  %r" + std::to_string(space) + " = call " + result.str() + " @\"" + standIn +
              "\"(" + c.call + ", " + pointee + as + "* %p" + std::to_string(space) + ")\n";
    }
    // @k takes one output pointer per space, %p0 to %p3, each to the pointee type.
    const std::string function =
        "define void @k(" + pointee + "* %p0, " + pointee + " addrspace(1)* %p1, " + pointee +
        " addrspace(2)* %p2, " + pointee + " addrspace(3)* %p3) {\n";
    // Constant memory is refused, naming the call; without it every call finds its variant.
    Lowering refused(ir + function + body + "  ret void\n}\n");
    ASSERT_TRUE(refused.module);
    // The one constant-space call makes the whole lowering fail with the address-space code.
    EXPECT_EQ(refused.Lower(c.builtin), TranslationError::kUnsupportedAddressSpaceUsage);
    // The message names the constant-space call, and its pointer %p2 ends the printed line.
    EXPECT_TRUE(InOrder(refused.messages, {"FATAL ERROR:   %r2 = call", "* %p2)\n"}));

    std::string accepted = body;
    // Erases the %r2 line, from its start up to where the %r3 line starts.
    accepted.erase(accepted.find("  %r2"), accepted.find("  %r3") - accepted.find("  %r2"));
    // The same module without the constant-space call must lower cleanly.
    Lowering l(ir + function + accepted + "  ret void\n}\n");
    ASSERT_TRUE(l.module);
    ASSERT_FALSE(l.Lower(c.builtin));
    const std::string k = l.Text("k");
    // Spaces 0, 1 and 3 each call their own variant. Each variant's type is the spelled
    // declaration with that space's pointer.
    for (unsigned space : {0u, 1u, 3u}) {
      EXPECT_TRUE(InOrder(k, {std::string("%r") + std::to_string(space) + " = call " +
                              result.str() + " @" + c.names[space] + "("}));
      // ASSERT, since the type check below dereferences the variant.
      llvm::Function* variant = l.module->getFunction(c.names[space]);
      ASSERT_NE(variant, nullptr) << c.names[space];
      const std::string as = space == 0 ? "" : " addrspace(" + std::to_string(space) + ")";
      EXPECT_EQ(testing::Print(*variant->getFunctionType()), typed(as));
    }
    EXPECT_EQ(testing::CheckModule(*l.module), "");
  }
}

// A 64-bit vector result that comes back through a pointer goes through a wrapper for the
// pointer's address space, which calls the OpenCL built-in by value.
TEST(RSBuiltinTest, LargeResultsGoThroughAWrapperPerAddressSpace) {
  const char* kIR = R"(
declare void @_Z13convert_long4Dv4_d(<4 x i64>*, <4 x double>)
declare void @"_Z13convert_long4Dv4_d.call1"(<4 x i64> addrspace(1)*, <4 x double>)
define void @k(<4 x double> %d, <4 x i64> addrspace(1)* %g) {
  %r = alloca <4 x i64>
  call void @_Z13convert_long4Dv4_d(<4 x i64>* %r, <4 x double> %d)
  call void @"_Z13convert_long4Dv4_d.call1"(<4 x i64> addrspace(1)* %g, <4 x double> %d)
  ret void
}
)";
  Lowering l(kIR);
  ASSERT_TRUE(l.module);
  ASSERT_FALSE(l.Lower("_Z13convert_long4Dv4_d"));
  // Each call goes to the wrapper of its pointer's space, with its arguments unchanged.
  EXPECT_TRUE(InOrder(l.Text("k"),
                      {"call void @_Z13convert_long4Dv4_d_wrapperAS0(<4 x i64>* %r, <4 x double> %d)",
                       "call void @_Z13convert_long4Dv4_d_wrapperAS1(<4 x i64> addrspace(1)* %g, "
                       "<4 x double> %d)"}));
  // The built-in itself is redeclared to return <4 x i64> by value and takes only the input.
  EXPECT_EQ(l.Text("_Z13convert_long4Dv4_d"),
            "declare <4 x i64> @_Z13convert_long4Dv4_d(<4 x double>)\n");
  // A local-memory wrapper is defined too, though no call here uses local memory. It calls the
  // built-in by value and stores the 32-byte result with alignment 32.
  EXPECT_EQ(l.Text("_Z13convert_long4Dv4_d_wrapperAS3"),
            "define void @_Z13convert_long4Dv4_d_wrapperAS3(<4 x i64> addrspace(3)* %0, <4 x double> %1) {\n"
            "  %3 = call <4 x i64> @_Z13convert_long4Dv4_d(<4 x double> %1)\n"
            "  store <4 x i64> %3, <4 x i64> addrspace(3)* %0, align 32\n"
            "  ret void\n"
            "}\n");
  EXPECT_EQ(testing::CheckModule(*l.module), "");

  // A result pointer in constant memory is refused, and the message prints the call.
  Lowering constant(R"(
declare void @_Z5clampDv4_lS_S_(<4 x i64>*, <4 x i64>, <4 x i64>, <4 x i64>)
declare void @"_Z5clampDv4_lS_S_.call"(<4 x i64> addrspace(2)*, <4 x i64>, <4 x i64>, <4 x i64>)
define void @k(<4 x i64> addrspace(2)* %c, <4 x i64> %v) {
  call void @"_Z5clampDv4_lS_S_.call"(<4 x i64> addrspace(2)* %c, <4 x i64> %v, <4 x i64> %v, <4 x i64> %v)
  ret void
}
)");
  ASSERT_TRUE(constant.module);
  EXPECT_EQ(constant.Lower("_Z5clampDv4_lS_S_"), TranslationError::kUnsupportedAddressSpaceUsage);
  EXPECT_EQ(constant.messages,
            "FATAL ERROR:   call void @_Z5clampDv4_lS_S_(<4 x i64> addrspace(2)* %c, <4 x i64> %v, "
            "<4 x i64> %v, <4 x i64> %v)\n");
}

// Declarations and calls of shapes the lowering does not take are refused with their code
// and the offending object, and the module is left as it was.
TEST(RSBuiltinTest, MalformedDeclarationsAndCallsAreRefused) {
  // Each row gives a label, the built-in to lower, its IR, the expected code and the expected
  // start of the message.
  const struct {
    const char* what;
    const char* builtin;
    const char* ir;
    TranslationError code;
    const char* message;  // the start of the error stream's text; empty for none
  } cases[] = {
      {"coordinate of another type", "_Z18rsGetElementAt_int13rs_allocationj", R"(
declare i32 @_Z18rsGetElementAt_int13rs_allocationj(%struct.rs_allocation addrspace(1)*, float)
)",
       TranslationError::kFailedToTransformRSFunction,
       "FATAL ERROR: declare i32 @_Z18rsGetElementAt_int13rs_allocationj(%struct.rs_allocation "
       "addrspace(1)*, float)"},
      {"four coordinates", "_Z18rsGetElementAt_int13rs_allocationjjj", R"(
declare i32 @_Z18rsGetElementAt_int13rs_allocationjjj(%struct.rs_allocation addrspace(1)*, i32, i32, i32, i32)
)",
       TranslationError::kFailedToTransformRSFunction, "FATAL ERROR: declare i32 @"},
      {"a setter that returns a value", "_Z18rsSetElementAt_int13rs_allocationij", R"(
declare i32 @_Z18rsSetElementAt_int13rs_allocationij(%struct.rs_allocation addrspace(1)*, i32, i32)
)",
       TranslationError::kFailedToTransformRSFunction, "FATAL ERROR: declare i32 @"},
      {"a call whose coordinate has another type", "_Z18rsGetElementAt_int13rs_allocationj", R"(
declare i32 @_Z18rsGetElementAt_int13rs_allocationj([1 x i32], i32)
declare i32 @"_Z18rsGetElementAt_int13rs_allocationj.call"(%struct.rs_allocation addrspace(1)*, i64)
define i32 @k(%struct.rs_allocation addrspace(1)* %a) {
  %v = call i32 @"_Z18rsGetElementAt_int13rs_allocationj.call"(%struct.rs_allocation addrspace(1)* %a, i64 1)
  ret i32 %v
}
)",
       TranslationError::kFailedToTransformRSFunction,
       "FATAL ERROR:   %v = call i32 @_Z18rsGetElementAt_int13rs_allocationj(%struct.rs_allocation "
       "addrspace(1)* %a, i64 1)\n"},
      {"a use that is not a call", "_Z19rsAllocationGetDimX13rs_allocation", R"(
declare i32 @_Z19rsAllocationGetDimX13rs_allocation(%struct.rs_allocation addrspace(1)*)
define void @k(i32 (%struct.rs_allocation addrspace(1)*)** %slot) {
  store i32 (%struct.rs_allocation addrspace(1)*)* @_Z19rsAllocationGetDimX13rs_allocation, i32 (%struct.rs_allocation addrspace(1)*)** %slot
  ret void
}
)",
       TranslationError::kFailedToTransformRSFunction, "FATAL ERROR:   store i32"},
      {"a value pointer in another address space, after the correction",
       "_Z20rsSetElementAt_long313rs_allocationDv3_lj", R"(
declare void @_Z20rsSetElementAt_long313rs_allocationDv3_lj(%struct.rs_allocation addrspace(1)*, <3 x i64>*, i32)
declare void @"_Z20rsSetElementAt_long313rs_allocationDv3_lj.call"(%struct.rs_allocation addrspace(1)*, <3 x i64> addrspace(1)*, i32)
define void @k(%struct.rs_allocation addrspace(1)* %a, <3 x i64> addrspace(1)* %p) {
  call void @"_Z20rsSetElementAt_long313rs_allocationDv3_lj.call"(%struct.rs_allocation addrspace(1)* %a, <3 x i64> addrspace(1)* %p, i32 0)
  ret void
}
)",
       TranslationError::kUnsupportedAddressSpaceUsage,
       "FATAL ERROR:   call void @_Z20rsSetElementAt_long313rs_allocationDv3_lj(%struct."
       "rs_allocation addrspace(1)* %a, <3 x i64> addrspace(1)* %p, i32 0)\n"},
      {"the _internal name is taken", "_Z14rsSetElementAt13rs_allocationPvj", R"(
@_Z14rsSetElementAt13rs_allocationPvj_internal = global i32 0
declare void @_Z14rsSetElementAt13rs_allocationPvj(%struct.rs_allocation addrspace(1)*, i8*, i32)
)",
       TranslationError::kFailedToTransformRSFunction,
       "FATAL ERROR: @_Z14rsSetElementAt13rs_allocationPvj_internal = global i32 0\n"},
      {"an atomic on a float", "_Z11rsAtomicAddPVii", R"(
declare i32 @_Z11rsAtomicAddPVii(float*, i32)
)",
       TranslationError::kFailedToTransformRSFunction, "FATAL ERROR: declare i32 @_Z11rsAtomicAddPVii"},
      {"an OpenCL name taken with another type", "_Z7rsClampiii", R"(
declare i32 @_Z7rsClampiii(i32, i32, i32)
declare i64 @_Z5clampiii(i64, i64, i64)
)",
       TranslationError::kFailedToTransformRSFunction, "FATAL ERROR: declare i64 @_Z5clampiii"},
      {"pointer-output math without its pointer", "_Z5fractfPf", R"(
declare float @_Z5fractfPf(float, float)
)",
       TranslationError::kFailedToTransformRSFunction, "FATAL ERROR: declare float @_Z5fractfPf"},
      {"a large result that is no pointer", "_Z13convert_long3Dv3_f", R"(
declare <3 x i64> @_Z13convert_long3Dv3_f(<3 x float>)
)",
       TranslationError::kFailedToTransformRSFunction, "FATAL ERROR: declare <3 x i64> @"},
      {"step of a scalar edge: no message", "_Z4stepDv2_ff", R"(
declare float @_Z4stepDv2_ff(float, float)
)",
       TranslationError::kFailedToTransformRSFunction, ""},
      {"a colour packed into a 32-bit integer", "_Z17rsPackColorTo8888Dv4_f", R"(
declare i32 @_Z17rsPackColorTo8888Dv4_f(<4 x float>)
)",
       TranslationError::kFailedToTransformRSFunction, "FATAL ERROR: declare i32 @"},
      {"sampling with a coordinate of the wrong kind", "_Z8rsSample13rs_allocation10rs_samplerDv2_f", R"(
declare <4 x float> @_Z8rsSample13rs_allocation10rs_samplerDv2_f([1 x i32], [1 x i32], float)
)",
       TranslationError::kFailedToTransformRSFunction, "FATAL ERROR: declare <4 x float> @"},
      {"a debug call whose result is used", "_Z7rsDebugPKci", R"(
declare i32 @_Z7rsDebugPKci(i8*, i32)
define i32 @k() {
  %v = call i32 @_Z7rsDebugPKci(i8* null, i32 1)
  ret i32 %v
}
)",
       TranslationError::kFailedToTransformRSFunction, "FATAL ERROR:   %v = call i32 @_Z7rsDebugPKci"},
      {"allocations are not assigned", "_Z11rsSetObjectP13rs_allocationS_", R"(
declare void @_Z11rsSetObjectP13rs_allocationS_(%struct.rs_allocation addrspace(1)*, %struct.rs_allocation addrspace(1)*)
define void @k(%struct.rs_allocation addrspace(1)* %a, %struct.rs_allocation addrspace(1)* %b) {
  call void @_Z11rsSetObjectP13rs_allocationS_(%struct.rs_allocation addrspace(1)* %a, %struct.rs_allocation addrspace(1)* %b)
  ret void
}
)",
       TranslationError::kFailedToTransformRSFunction,
       "FATAL ERROR:   call void @_Z11rsSetObjectP13rs_allocationS_(%struct.rs_allocation "
       "addrspace(1)* %a, %struct.rs_allocation addrspace(1)* %b)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Lowering l(c.ir);
    ASSERT_TRUE(l.module);
    // Printed before lowering, to compare with the text after the refusal.
    const std::string before = l.Text();
    // The returned code must be the row's TranslationError.
    EXPECT_EQ(l.Lower(c.builtin), c.code);
    // An empty expectation means no message at all.
    if (*c.message == '\0')
      EXPECT_EQ(l.messages, "");
    else
      EXPECT_EQ(l.messages.substr(0, std::strlen(c.message)), c.message);
    // A refusal leaves the module printing exactly as before.
    EXPECT_EQ(l.Text(), before);
  }
}

// A declaration whose name says three lanes but whose type carries four (a 64-bit input's
// char3 or float3) is declared again with three; calls pass the first three lanes.
TEST(RSBuiltinTest, ThreeElementVectorsAreDeclaredWithThreeLanes) {
  // A char3 clamp and a float3 fract whose declarations carry four lanes, and a float4 clamp whose
  // declaration already agrees with its name.
  Lowering l(R"(
declare <3 x i8> @_Z5clampDv3_cS_S_(<4 x i8>, <4 x i8>, <4 x i8>)
declare <4 x float> @_Z5fractDv3_fPU3AS1S_(<4 x float>, <3 x float> addrspace(1)*)
declare <4 x float> @_Z5clampDv4_fS_S_(<4 x float>, <4 x float>, <4 x float>)
define <3 x i8> @k(<4 x i8> %a, <3 x float> addrspace(1)* %p) {
  %c = call <3 x i8> @_Z5clampDv3_cS_S_(<4 x i8> %a, <4 x i8> %a, <4 x i8> %a)
  %f = call <4 x float> @_Z5fractDv3_fPU3AS1S_(<4 x float> zeroinitializer, <3 x float> addrspace(1)* %p)
  %g = call <4 x float> @_Z5clampDv4_fS_S_(<4 x float> %f, <4 x float> %f, <4 x float> %f)
  ret <3 x i8> %c
}
)");
  ASSERT_TRUE(l.module);
  // The pass is called directly rather than through Lower.
  ASSERT_FALSE(l.lowering->DeclareSpelledSignatures());
  // Each <4 x i8> argument gets its own three-lane shuffle, three of them for the same %a. fract
  // now returns <3 x float>, which is widened back to four lanes with an undef fourth, so %f keeps
  // the type clamp's unchanged four-lane declaration expects.
  EXPECT_EQ(l.Text("k"),
            "define <3 x i8> @k(<4 x i8> %a, <3 x float> addrspace(1)* %p) {\n"
            "  %1 = shufflevector <4 x i8> %a, <4 x i8> poison, <3 x i32> <i32 0, i32 1, i32 2>\n"
            "  %2 = shufflevector <4 x i8> %a, <4 x i8> poison, <3 x i32> <i32 0, i32 1, i32 2>\n"
            "  %3 = shufflevector <4 x i8> %a, <4 x i8> poison, <3 x i32> <i32 0, i32 1, i32 2>\n"
            "  %c = call <3 x i8> @_Z5clampDv3_cS_S_(<3 x i8> %1, <3 x i8> %2, <3 x i8> %3)\n"
            "  %4 = call <3 x float> @_Z5fractDv3_fPU3AS1S_(<3 x float> zeroinitializer, <3 x float> addrspace(1)* %p)\n"
            "  %f = shufflevector <3 x float> %4, <3 x float> poison, <4 x i32> <i32 0, i32 1, i32 2, i32 undef>\n"
            "  %g = call <4 x float> @_Z5clampDv4_fS_S_(<4 x float> %f, <4 x float> %f, <4 x float> %f)\n"
            "  ret <3 x i8> %c\n"
            "}\n");
  EXPECT_EQ(testing::CheckModule(*l.module), "");
}

// The declarations a 64-bit input leaves take the parameter types their names spell; each
// call converts what the ABI handed over: integer containers are bit cast (three lanes
// taken from four), vectors passed by reference are loaded.
TEST(RSBuiltinTest, DeclarationsTakeTheTypesTheirNamesSpell) {
  struct Case {
    const char* what;
    const char* ir;     // a declaration and a function @k calling it
    const char* after;  // the declaration, then @k, once declared as the name says
  };
  // Worked sizes: <2 x i32> holds 64 bits, which bitcast to <4 x i16>, and short3 takes three
  // lanes of it. An i32 holds four i8, of which char3 takes three, while an i16 is exactly a char2
  // and needs no shuffle. long3 and ulong4 passed by reference are loaded with alignment 32.
  const Case cases[] = {
      {"float3 in <4 x i32>", R"(
declare float @_Z3dotDv3_fS_(<4 x i32>, <4 x i32>)
define float @k(<4 x i32> %a) {
  %d = call float @_Z3dotDv3_fS_(<4 x i32> %a, <4 x i32> %a)
  ret float %d
}
)",
       "declare float @_Z3dotDv3_fS_(<3 x float>, <3 x float>)\n"
       "  %1 = bitcast <4 x i32> %a to <4 x float>\n"
       "  %2 = shufflevector <4 x float> %1, <4 x float> poison, <3 x i32> <i32 0, i32 1, i32 2>\n"
       "  %3 = bitcast <4 x i32> %a to <4 x float>\n"
       "  %4 = shufflevector <4 x float> %3, <4 x float> poison, <3 x i32> <i32 0, i32 1, i32 2>\n"
       "  %d = call float @_Z3dotDv3_fS_(<3 x float> %2, <3 x float> %4)\n"},
      {"short3 in <2 x i32>; the result stays", R"(
declare <3 x i16> @_Z3absDv3_s(<2 x i32>)
define <3 x i16> @k(<2 x i32> %a) {
  %r = call <3 x i16> @_Z3absDv3_s(<2 x i32> %a)
  ret <3 x i16> %r
}
)",
       "declare <3 x i16> @_Z3absDv3_s(<3 x i16>)\n"
       "  %1 = bitcast <2 x i32> %a to <4 x i16>\n"
       "  %2 = shufflevector <4 x i16> %1, <4 x i16> poison, <3 x i32> <i32 0, i32 1, i32 2>\n"
       "  %r = call <3 x i16> @_Z3absDv3_s(<3 x i16> %2)\n"},
      {"char2 in i16", R"(
declare <2 x i8> @_Z3maxDv2_cS_(i16, i16)
define <2 x i8> @k(i16 %a) {
  %r = call <2 x i8> @_Z3maxDv2_cS_(i16 %a, i16 %a)
  ret <2 x i8> %r
}
)",
       "declare <2 x i8> @_Z3maxDv2_cS_(<2 x i8>, <2 x i8>)\n"
       "  %1 = bitcast i16 %a to <2 x i8>\n"
       "  %2 = bitcast i16 %a to <2 x i8>\n"
       "  %r = call <2 x i8> @_Z3maxDv2_cS_(<2 x i8> %1, <2 x i8> %2)\n"},
      {"char3 in i32 next to scalars", R"(
declare <3 x i8> @_Z5clampDv3_ccc(i32, i8, i8)
define <3 x i8> @k(i32 %a) {
  %r = call <3 x i8> @_Z5clampDv3_ccc(i32 %a, i8 1, i8 2)
  ret <3 x i8> %r
}
)",
       "declare <3 x i8> @_Z5clampDv3_ccc(<3 x i8>, i8, i8)\n"
       "  %1 = bitcast i32 %a to <4 x i8>\n"
       "  %2 = shufflevector <4 x i8> %1, <4 x i8> poison, <3 x i32> <i32 0, i32 1, i32 2>\n"
       "  %r = call <3 x i8> @_Z5clampDv3_ccc(<3 x i8> %2, i8 1, i8 2)\n"},
      {"long3 by reference", R"(
declare <3 x float> @_Z14convert_float3Dv3_l(<3 x i64>*)
define <3 x float> @k(<3 x i64>* %p) {
  %r = call <3 x float> @_Z14convert_float3Dv3_l(<3 x i64>* %p)
  ret <3 x float> %r
}
)",
       "declare <3 x float> @_Z14convert_float3Dv3_l(<3 x i64>)\n"
       "  %1 = load <3 x i64>, <3 x i64>* %p, align 32\n"
       "  %r = call <3 x float> @_Z14convert_float3Dv3_l(<3 x i64> %1)\n"},
      {"ulong4 by reference next to scalars", R"(
declare <4 x i64> @_Z5clampDv4_mmm(<4 x i64>*, i64, i64)
define <4 x i64> @k(<4 x i64>* %p) {
  %r = call <4 x i64> @_Z5clampDv4_mmm(<4 x i64>* %p, i64 1, i64 2)
  ret <4 x i64> %r
}
)",
       "declare <4 x i64> @_Z5clampDv4_mmm(<4 x i64>, i64, i64)\n"
       "  %1 = load <4 x i64>, <4 x i64>* %p, align 32\n"
       "  %r = call <4 x i64> @_Z5clampDv4_mmm(<4 x i64> %1, i64 1, i64 2)\n"},
      {"float3 pointer output in global memory", R"(
declare <3 x float> @_Z6sincosDv3_fPU3AS1S_(<4 x i32>, <3 x float> addrspace(1)*)
define <3 x float> @k(<4 x i32> %a, <3 x float> addrspace(1)* %p) {
  %r = call <3 x float> @_Z6sincosDv3_fPU3AS1S_(<4 x i32> %a, <3 x float> addrspace(1)* %p)
  ret <3 x float> %r
}
)",
       "declare <3 x float> @_Z6sincosDv3_fPU3AS1S_(<3 x float>, <3 x float> addrspace(1)*)\n"
       "  %1 = bitcast <4 x i32> %a to <4 x float>\n"
       "  %2 = shufflevector <4 x float> %1, <4 x float> poison, <3 x i32> <i32 0, i32 1, i32 2>\n"
       "  %r = call <3 x float> @_Z6sincosDv3_fPU3AS1S_(<3 x float> %2, <3 x float> addrspace(1)* %p)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case runs on spir64.
    Lowering l(c.ir, TargetID::kSpir64);
    ASSERT_TRUE(l.module);
    ASSERT_FALSE(l.lowering->DeclareSpelledSignatures());
    const std::string text = l.Text();
    const std::string after = c.after;
    // after splits at its first newline into the redeclared declaration and the caller's converted
    // lines. Each piece is searched in the whole module text.
    const size_t body = after.find('\n') + 1;
    EXPECT_NE(text.find(after.substr(0, body)), std::string::npos) << text;
    EXPECT_NE(text.find(after.substr(body)), std::string::npos) << text;
    EXPECT_EQ(testing::CheckModule(*l.module), "");
  }
}

// What the ABI cannot have made of a parameter the name spells is refused, the call
// printed, and nothing changes; declarations that already agree are left as they are.
TEST(RSBuiltinTest, DeclarationsThatCannotTakeTheirSpelledTypesAreRefused) {
  struct Case {
    const char* what;
    const char* ir;
    const char* message;  // empty: success without a change
  };
  // A refusal prints the call whose argument cannot be converted. A declaration with no call
  // prints itself instead. The last case's declarations already have their spelled types, so the
  // pass succeeds and changes nothing.
  const Case cases[] = {
      {"three lanes of the wrong kind", R"(
declare float @_Z6lengthDv3_f(<3 x i32>)
define float @k(<3 x i32> %a) {
  %r = call float @_Z6lengthDv3_f(<3 x i32> %a)
  ret float %r
}
)",
       "FATAL ERROR:   %r = call float @_Z6lengthDv3_f(<3 x i32> %a)\n"},
      {"a container of other bits", R"(
declare <2 x i8> @_Z3absDv2_c(i32)
define <2 x i8> @k(i32 %a) {
  %r = call <2 x i8> @_Z3absDv2_c(i32 %a)
  ret <2 x i8> %r
}
)",
       "FATAL ERROR:   %r = call <2 x i8> @_Z3absDv2_c(i32 %a)\n"},
      {"a scalar in another type", R"(
declare float @_Z3sinf(i32)
define float @k(i32 %a) {
  %r = call float @_Z3sinf(i32 %a)
  ret float %r
}
)",
       "FATAL ERROR:   %r = call float @_Z3sinf(i32 %a)\n"},
      {"a reference to another vector", R"(
declare <3 x float> @_Z14convert_float3Dv3_l(<4 x i64>*)
define <3 x float> @k(<4 x i64>* %p) {
  %r = call <3 x float> @_Z14convert_float3Dv3_l(<4 x i64>* %p)
  ret <3 x float> %r
}
)",
       "FATAL ERROR:   %r = call <3 x float> @_Z14convert_float3Dv3_l(<4 x i64>* %p)\n"},
      {"a pointer output in another space than the name's", R"(
declare <2 x float> @_Z5fractDv2_fPU3AS1S_(<2 x float>, <2 x float>*)
define <2 x float> @k(<2 x float> %a, <2 x float>* %p) {
  %r = call <2 x float> @_Z5fractDv2_fPU3AS1S_(<2 x float> %a, <2 x float>* %p)
  ret <2 x float> %r
}
)",
       "FATAL ERROR:   %r = call <2 x float> @_Z5fractDv2_fPU3AS1S_(<2 x float> %a, <2 x float>* %p)\n"},
      {"too few parameters, never called", R"(
declare float @_Z3dotDv3_fS_(<3 x float>)
)",
       "FATAL ERROR: declare float @_Z3dotDv3_fS_(<3 x float>)\n\n"},  // a function prints its own line end
      {"the types a 32-bit input gives", R"(
declare float @_Z3dotDv3_fS_(<3 x float>, <3 x float>)
declare <3 x float> @_Z14convert_float3Dv3_l(<3 x i64>)
declare i32 @_Z10atomic_addPVU3AS1ii(i32 addrspace(1)*, i32)
declare <4 x float> @_Z11read_imagef11ocl_image2d11ocl_samplerDv2_f(%opencl.image2d_t addrspace(1)*, i32, <2 x float>)
define float @k(<3 x float> %a, <3 x i64> %l, i32 addrspace(1)* %p) {
  %d = call float @_Z3dotDv3_fS_(<3 x float> %a, <3 x float> %a)
  %f = call <3 x float> @_Z14convert_float3Dv3_l(<3 x i64> %l)
  %n = call i32 @_Z10atomic_addPVU3AS1ii(i32 addrspace(1)* %p, i32 1)
  ret float %d
}
)",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Lowering l(c.ir, TargetID::kSpir64);
    ASSERT_TRUE(l.module);
    const std::string before = l.Text();
    ::testing::internal::CaptureStderr();
    // The pass's messages are read from standard error, captured around this call.
    const std::error_code ec = l.lowering->DeclareSpelledSignatures();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
    // No expected message means success. Otherwise the transform-failure code must come back.
    if (*c.message == '\0')
      EXPECT_FALSE(ec);
    else
      EXPECT_EQ(ec, TranslationError::kFailedToTransformRSFunction);
    // The module prints the same in every case, refused or not.
    EXPECT_EQ(l.Text(), before);
  }
}

}  // namespace
}  // namespace ostrel
