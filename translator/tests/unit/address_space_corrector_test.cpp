// Address-space correction. Each script marks with an addrspacecast the values that an
// earlier step would have replaced by values of another space; the test makes that
// replacement (the cast's uses take its operand, types and all) and then corrects.
#include "address_space_corrector.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <llvm/ADT/STLExtras.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>

#include "compiler.h"
#include "ir_builder.h"
#include "ir_utils.h"
#include "kit/ir_test_kit.h"
#include "kit/translation.h"
#include "translation_error.h"

namespace ostrel {
namespace {

// Every addrspacecast hands its uses to its operand; every global named "moved.*" moves to
// address space 2 as the global context does with constant globals.
void ChangeSpaces(llvm::Module& module) {
  // The casts are dropped first and the moved. globals are rebuilt afterwards; both edits change
  // the IR in place before the corrector sees it.
  for (llvm::Function& function : module)
    for (llvm::BasicBlock& block : function)
      for (llvm::Instruction& inst : llvm::make_early_inc_range(block))
        if (auto* cast = llvm::dyn_cast<llvm::AddrSpaceCastInst>(&inst)) {
          // The users now hold the space 1 or space 2 operand while their own types still say
          // space 0; that mismatch is what FixAddressSpace has to resolve.
          ReplaceUsesAcrossTypes(*cast, *cast->getOperand(0));
          cast->eraseFromParent();
        }
  // Erasing the old global is allowed under the early-increment range. The new global is inserted
  // before the old one, so this loop never reaches it and never moves it a second time.
  for (llvm::GlobalVariable& global : llvm::make_early_inc_range(module.globals())) {
    if (!global.getName().startswith("moved.")) continue;
    // The copy keeps the value type, constness, linkage and initializer, and lives in address
    // space 2. It starts without a name because the old global still holds that name.
    auto* moved = new llvm::GlobalVariable(module, global.getValueType(), global.isConstant(),
                                           global.getLinkage(), global.getInitializer(), "",
                                           &global, llvm::GlobalValue::NotThreadLocal, 2);
    ReplaceUsesAcrossTypes(global, *moved);
    // The name is taken only after the uses have moved, so the printed text still shows @moved.x
    // where the script wrote it.
    moved->takeName(&global);
    global.eraseFromParent();
  }
}

// The result of one correction: the step's error code and error-stream text, the module as printed
// afterwards, and CheckModule's report, which is empty when the module is sound.
struct Corrected {
  testing::Outcome outcome;
  std::string text;
  std::string check;
};

// Each call parses its own module in its own context, so cases and repeated runs share no types or
// functions.
Corrected Correct(const std::string& ir) {
  llvm::LLVMContext context;
  std::unique_ptr<llvm::Module> module = testing::ParseIR(context, ir);
  // ParseIR has already failed the test. The empty result has no text, so every expected present
  // line fails as well.
  if (!module) return {};
  // The space changes come before the corrector is built, so it sees the mismatched uses as an
  // earlier step would leave them.
  ChangeSpaces(*module);
  IRBuilder builder(context, TargetID::kSpir32);
  AddressSpaceCorrector corrector(builder, *module);
  Corrected result;
  // The lambda lets Run capture stderr around exactly the FixAddressSpace call.
  result.outcome = testing::Run([&] { return corrector.FixAddressSpace(); });
  result.text = testing::Print(*module);
  // The module is checked after printing, so a case can inspect the text even when the module does
  // not verify.
  result.check = testing::CheckModule(*module);
  return result;
}

TEST(AddressSpaceCorrectorTest, SpacesFlowThroughTheCode) {
  // present lists printed lines that must appear, and absent lists substrings that must not.
  // verifies is false where the corrected module is expected to stay invalid.
  const struct {
    const char* what;
    const char* script;
    std::vector<std::string> present;
    std::vector<std::string> absent;
    bool verifies;
  } cases[] = {
      {"a helper returning p + 1 is cloned for its argument, and its return follows; a "
       "later caller gets the clone made anew for its return type",
       R"(
define void @k(float addrspace(1)* %g) {
  %q = addrspacecast float addrspace(1)* %g to float*
  %r = call float* @next(float* %q)
  store float 1.0, float* %r
  ret void
}
define void @k2(float addrspace(1)* %g) {
  %q = addrspacecast float addrspace(1)* %g to float*
  %v = call float @mid(float* %q)
  ret void
}
define internal float @mid(float* %p) {
  %r = call float* @next(float* %p)
  %v = load float, float* %r
  ret float %v
}
define internal float* @next(float* %p) {
  %n = getelementptr float, float* %p, i32 1
  ret float* %n
}
)",
       {"%1 = call float addrspace(1)* @next.1(float addrspace(1)* %g)",
        "store float 1.000000e+00, float addrspace(1)* %1",
        "define internal float addrspace(1)* @next.1(float addrspace(1)* %p)",
        "%1 = getelementptr inbounds float, float addrspace(1)* %p, i32 1",
        "ret float addrspace(1)* %1",
        // mid.2 asks for next's clone after next.1 was made anew with its return type.
        "define internal float @mid.2(float addrspace(1)* %p)",
        "%1 = call float addrspace(1)* @next.1(float addrspace(1)* %p)",
        "%v = load float, float addrspace(1)* %1",
        // The original stays for other callers; the cleaner removes it when there are none.
        "define internal float* @next(float* %p)"},
       {"@next.2"},
       true},
      {"one clone per callee and argument types", R"(
define void @k(float addrspace(1)* %g, float addrspace(2)* %c) {
  %q = addrspacecast float addrspace(1)* %g to float*
  %r = addrspacecast float addrspace(2)* %c to float*
  %a = call float @get(float* %q)
  %b = call float @get(float* %r)
  %d = call float @get(float* %q)
  ret void
}
define internal float @get(float* %p) {
  %v = load float, float* %p
  ret float %v
}
)",
       {"%1 = call float @get.1(float addrspace(1)* %g)",
        "%2 = call float @get.2(float addrspace(2)* %c)",
        "%3 = call float @get.1(float addrspace(1)* %g)",
        "define internal float @get.1(float addrspace(1)* %p)",
        "define internal float @get.2(float addrspace(2)* %p)"},
       {"@get.3"},
       true},
      {"a recursive function is cloned once", R"(
define void @k(float addrspace(1)* %g) {
  %q = addrspacecast float addrspace(1)* %g to float*
  %s = call float @sum(float* %q, i32 4)
  ret void
}
define internal float @sum(float* %p, i32 %n) {
entry:
  %c = icmp eq i32 %n, 0
  br i1 %c, label %done, label %more
more:
  %q = getelementptr float, float* %p, i32 1
  %m = sub i32 %n, 1
  %s = call float @sum(float* %q, i32 %m)
  %v = load float, float* %p
  %t = fadd float %s, %v
  ret float %t
done:
  ret float 0.0
}
)",
       {"define internal float @sum.1(float addrspace(1)* %p, i32 %n)",
        "call float @sum.1(float addrspace(1)* %0, i32 %m)"},
       {"@sum.2"},
       true},
      {"a callee whose return changes late: its callers are corrected again", R"(
define void @k(float addrspace(1)* %g) {
  %q = addrspacecast float addrspace(1)* %g to float*
  %r = call float* @outer(float* %q)
  store float 1.0, float* %r
  ret void
}
define internal float* @outer(float* %p) {
  %r = call float* @inner(float* %p)
  %n = getelementptr float, float* %r, i32 2
  ret float* %n
}
define internal float* @inner(float* %p) {
  ret float* %p
}
)",
       {"define internal float addrspace(1)* @outer.1(float addrspace(1)* %p)",
        "%1 = call float addrspace(1)* @inner.2(float addrspace(1)* %p)",
        "define internal float addrspace(1)* @inner.2(float addrspace(1)* %p)",
        "store float 1.000000e+00, float addrspace(1)* %1"},
       {},
       true},
      {"bit casts, selects, comparisons with null and local pointer variables", R"(
define void @k(i8 addrspace(1)* %g, i1 %c) {
  %q = addrspacecast i8 addrspace(1)* %g to i8*
  %f = bitcast i8* %q to float*
  %s = select i1 %c, float* %f, float* %f
  %z = icmp ne float* %s, null
  %local = alloca float*
  store float* null, float** %local
  store float* %s, float** %local
  %back = load float*, float** %local
  store float 1.0, float* %back
  ret void
}
)",
       {"%1 = bitcast i8 addrspace(1)* %g to float addrspace(1)*",
        "%2 = select i1 %c, float addrspace(1)* %1, float addrspace(1)* %1",
        "%z = icmp ne float addrspace(1)* %2, null", "%3 = alloca float addrspace(1)*",
        "store float addrspace(1)* null, float addrspace(1)** %3",
        "%4 = load float addrspace(1)*, float addrspace(1)** %3"},
       {},
       true},
      {"memory intrinsics take the declaration of their operands' spaces", R"(
define void @k(<4 x float> addrspace(1)* %g) {
  %q = addrspacecast <4 x float> addrspace(1)* %g to <4 x float>*
  %local = alloca <4 x float>
  %d = bitcast <4 x float>* %local to i8*
  %s = bitcast <4 x float>* %q to i8*
  call void @llvm.memcpy.p0i8.p0i8.i32(i8* align 16 %d, i8* align 16 %s, i32 16, i1 false)
  ret void
}
declare void @llvm.memcpy.p0i8.p0i8.i32(i8*, i8*, i32, i1)
)",
       {"call void @llvm.memcpy.p0i8.p1i8.i32(i8* align 16 %d, i8 addrspace(1)* align 16 %1, "
        "i32 16, i1 false)"},
       {"call void @llvm.memcpy.p0i8.p0i8"},
       true},
      {"constant pointers: bit casts keep their source's space; a pointer loaded from a "
       "constant table is no pointer into it", R"(
@moved.tbl = constant [2 x float*] zeroinitializer
@moved.c = constant float 1.0
define void @k(i32 %i) {
  %e = getelementptr [2 x float*], [2 x float*]* @moved.tbl, i32 0, i32 %i
  %p = load float*, float** %e
  %v = load float, float* %p
  %w = load i32, i32* bitcast (float* @moved.c to i32*)
  %x = add i64 bitcast (<2 x i32> <i32 1, i32 2> to i64), 1
  ret void
}
)",
       {"%p = load float*, float* addrspace(2)* %1",
        "load i32, i32 addrspace(2)* bitcast (float addrspace(2)* @moved.c to i32 "
        "addrspace(2)*)",
        "add i64 bitcast (<2 x i32> <i32 1, i32 2> to i64), 1"},
       {},
       true},
      {"phi nodes whose spaces disagree, and built-ins, stay as they are", R"(
define void @k(float addrspace(1)* %g, float addrspace(2)* %c, i1 %b) {
entry:
  %q = addrspacecast float addrspace(1)* %g to float*
  %r = addrspacecast float addrspace(2)* %c to float*
  br i1 %b, label %one, label %two
one:
  br label %two
two:
  %p = phi float* [ %q, %entry ], [ %r, %one ]
  %f = call float @_Z5fractfPf(float 1.0, float* %q)
  ret void
}
define float @_Z5fractfPf(float %x, float* %p) {
  store float %x, float* %p
  ret float %x
}
)",
       {"%p = phi float* [ %g, %entry ], [ %c, %one ]",
        "call float @_Z5fractfPf(float 1.000000e+00, float addrspace(1)* %g)",
        "define float @_Z5fractfPf(float %x, float* %p)"},
       {"@_Z5fractfPf.1"},
       false},
  };
  // SCOPED_TRACE attaches the case description to every failure reported in this iteration.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Corrected result = Correct(c.script);
    // Every case here must succeed silently: no error code and nothing written to the error
    // stream.
    EXPECT_EQ(result.outcome.code, std::error_code());
    EXPECT_EQ(result.outcome.diagnostic, "");
    // A present line only needs to occur somewhere in the whole print, so it can match inside a
    // longer line.
    for (const std::string& line : c.present)
      EXPECT_NE(result.text.find(line), std::string::npos) << line << "\n" << result.text;
    for (const std::string& line : c.absent)
      EXPECT_EQ(result.text.find(line), std::string::npos) << line << "\n" << result.text;
    // The phi case leaves a float* phi whose incoming values are in spaces 1 and 2, which the
    // verifier rejects, so its check is skipped.
    if (c.verifies) {
      EXPECT_EQ(result.check, "");
    }
  }
}

// Helpers without metadata are cloned by a copy of their blocks; one metadata attachment
// sends them through LLVM's cloning. Apart from the attachment, both must print alike.
TEST(AddressSpaceCorrectorTest, PlainClonesMatchLLVMClones) {
  // Each @MD@ in a script marks a helper. withMetadata replaces it either with a metadata
  // attachment or with nothing, which selects the cloning path for that helper.
  const char* const scripts[] = {
      // Loops, phi nodes over several blocks, a switch, named and unnamed values,
      // parameter and call attributes, recursion, calls to other helpers, one of which
      // returns a pointer (its clone is made anew with its return type).
      R"(
define void @k(float addrspace(1)* %g, i32 %n) {
  %q = addrspacecast float addrspace(1)* %g to float*
  %s = call float @walk(float* noalias %q, i32 %n)
  ret void
}
define internal float @walk(float* noalias nocapture %p, i32 %n) @MD@ {
entry:
  br label %loop
loop:
  %i = phi i32 [ 0, %entry ], [ %next, %step ]
  %acc = phi float [ 0.0, %entry ], [ %2, %step ]
  %e = getelementptr float, float* %p, i32 %i
  %0 = load float, float* %e
  switch i32 %i, label %step [ i32 3, label %skip
                               i32 5, label %skip ]
skip:
  br label %step
step:
  %1 = phi float [ %0, %loop ], [ 0.0, %skip ]
  %2 = fadd float %acc, %1
  %next = add i32 %i, 1
  %c = icmp slt i32 %next, %n
  br i1 %c, label %loop, label %exit
exit:
  %np = call float* @next(float* %p)
  %nv = load float, float* %np
  %r = call float @twice(float* %p, float %nv) #0
  %z = icmp eq i32 %n, 0
  br i1 %z, label %done, label %again
again:
  %m = sub i32 %n, 1
  %3 = call float @walk(float* %p, i32 %m)
  br label %done
done:
  %4 = phi float [ %r, %exit ], [ %3, %again ]
  ret float %4
}
define internal float @twice(float* %p, float %v) @MD@ {
  %a = load float, float* %p
  %b = fmul float %a, %v
  %s = select i1 true, float %b, float %a
  ret float %s
}
define internal float* @next(float* %p) @MD@ {
  %n = getelementptr float, float* %p, i32 1
  %o = bitcast float* %n to i8*
  %b = bitcast i8* %o to float*
  ret float* %b
}
attributes #0 = { nounwind }
)",
  };
  // The attachment and the node it names are the only difference between the two runs. Both must
  // be removed exactly as they were inserted for the prints to compare.
  const std::string attachment = " !ostrel.note !0";
  const std::string node = "!0 = !{!\"note\"}";
  auto withMetadata = [&](std::string text, bool attach) {
    // Every @MD@ (four characters) is replaced in turn until none is left.
    for (size_t at; (at = text.find("@MD@")) != std::string::npos;)
      text.replace(at, 4, attach ? attachment : "");
    // The node definition is appended only when the attachments refer to it; without attachments,
    // a stray !0 line would add a difference of its own to the print.
    return attach ? text + node + "\n" : text;
  };
  // Strips the attachment and the node from the print of the LLVM-cloned module, so it can be
  // compared with the print of the plain run.
  auto withoutMetadata = [&](std::string text) {
    for (const std::string& drop : {attachment, node})
      for (size_t at; (at = text.find(drop)) != std::string::npos;) text.erase(at, drop.size());
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text + "\n";
  };
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    // The same script runs twice: once with no attachments and once with one on every marked
    // helper.
    const Corrected plain = Correct(withMetadata(script, false));
    const Corrected llvm = Correct(withMetadata(script, true));
    EXPECT_EQ(plain.outcome.code, std::error_code());
    EXPECT_EQ(llvm.outcome.code, std::error_code());
    EXPECT_EQ(plain.check, "");
    // Without this check, both runs could print alike simply because neither cloned anything. A
    // name ending in ".1(float addrspace(1)*" shows that a clone was made for the space 1
    // argument.
    EXPECT_NE(llvm.text.find(".1(float addrspace(1)*"), std::string::npos) << llvm.text;
    // Whole prints are compared, so value names, the numbering of unnamed values, attributes and
    // block order must all agree between the two cloning paths.
    EXPECT_EQ(plain.text, withoutMetadata(llvm.text));
  }
}

// Each case gives the text that its diagnostic must start with; the rest of the stderr text is not
// compared.
TEST(AddressSpaceCorrectorTest, ShapesThatCannotBeCorrectedAreRefused) {
  const struct {
    const char* what;
    const char* script;
    const char* diagnostic;
  } cases[] = {
      {"a local pointer variable given pointers of two spaces never settles", R"(
define void @k(float addrspace(1)* %g, float addrspace(2)* %c) {
  %q = addrspacecast float addrspace(1)* %g to float*
  %r = addrspacecast float addrspace(2)* %c to float*
  %local = alloca float*
  store float* %q, float** %local
  store float* %r, float** %local
  ret void
}
)",
       "FATAL ERROR: define void @k("},
      {"an address computation whose indices do not fit the new pointee", R"(
define void @k(i32 addrspace(1)* %g) {
  %s = addrspacecast i32 addrspace(1)* %g to { i32, i32 }*
  %f = getelementptr { i32, i32 }, { i32, i32 }* %s, i32 0, i32 1
  ret void
}
)",
       "FATAL ERROR:   %f = getelementptr { i32, i32 }, i32 addrspace(1)* %g, i32 0, i32 1\n"},
  };
  // The refusal cases share the parsing and space changes of the accepted ones, so only the
  // corrector's verdict differs.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Corrected result = Correct(c.script);
    // Both shapes must be refused with this one error code.
    EXPECT_EQ(result.outcome.code,
              std::error_code(TranslationError::kFailedToTransformRSFunction));
    // substr to the length of the expected text compares a prefix; a stderr text shorter than the
    // expected one gives a shorter substring, and the comparison fails.
    EXPECT_EQ(result.outcome.diagnostic.substr(0, std::string(c.diagnostic).size()),
              c.diagnostic);
  }
}

}  // namespace
}  // namespace ostrel
