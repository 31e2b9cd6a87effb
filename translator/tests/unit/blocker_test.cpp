/*
 * Tests, on small IR modules, two stages that prune a module down to what its kernels can run. The
 * Blocker is given a module, a vector of kernel slots and a device name. blockedNames gives the
 * names the device string selects. BlockUnsupportedFuncs empties the slot of each kernel that
 * reaches a blocked name through calls, then deletes what no remaining kernel reaches. The Cleaner
 * keeps what the kernel slots reach through calls, following pointer casts and returned arguments.
 * It nulls global references to deleted functions and refuses to clean when kept code uses a
 * function's address other than as a callee.
 */
#include "blocker.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <llvm/IR/BasicBlock.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>

#include "cleaner.h"
#include "kit/ir_test_kit.h"
#include "translation_error.h"

namespace ostrel {
namespace {

// The functions of a module, by name, in module order.
std::vector<std::string> FunctionNames(const llvm::Module& module) {
  std::vector<std::string> names;
  for (const llvm::Function& function : module) names.push_back(function.getName().str());
  return names;
}

// The kernel slots by name; "-" for an empty one.
std::vector<std::string> SlotNames(const std::vector<llvm::Function*>& kernels) {
  std::vector<std::string> names;
  for (const llvm::Function* kernel : kernels)
    names.push_back(kernel != nullptr ? kernel->getName().str() : "-");
  return names;
}

// getFunction yields null for a name the module lacks, so a missing name becomes an empty slot;
// the "only a missing root" case starts from one.
std::vector<llvm::Function*> Kernels(llvm::Module& module, std::vector<const char*> names) {
  std::vector<llvm::Function*> kernels;
  for (const char* name : names) kernels.push_back(module.getFunction(name));
  return kernels;
}

// The module is empty and there are no kernels, so the list sizes come from the device string
// alone; the match is exact, and a letter-case change, a trailing space, a doubled space or an
// empty string selects no list.
TEST(BlockerTest, DeviceNamesSelectTheirListsExactly) {
  llvm::LLVMContext context;
  llvm::Module module("m", context);
  std::vector<llvm::Function*> kernels;
  const struct {
    const char* device;
    size_t count;
  } cases[] = {
      {"Corvexa CPU", 171},  {"CVX_GPU Tarnquil 650", 32}, {"corvexa cpu", 0},
      {"Corvexa CPU ", 0},   {"CVX_GPU  Tarnquil 650", 0}, {"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    // 171 names for the CPU and 32 for the GPU; the mismatching strings give 0.
    EXPECT_EQ(Blocker(module, kernels, c.device).blockedNames().size(), c.count);
  }

  // Builds a fresh Blocker for each query and searches its list linearly for the exact mangled
  // name.
  auto has = [&](const char* device, const char* name) {
    const Blocker blocker(module, kernels, device);
    const std::vector<llvm::StringRef>& names = blocker.blockedNames();
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  for (const char* name : {"_Z10native_logf", "_Z11native_powrDv2_fS_", "_Z6lgammaDv3_fPDv3_i",
                           "_Z5clampDv3_lll", "_Z12convert_int3Dv3_l", "_Z14convert_ulong4Dv4_c",
                           "_Z15convert_double2Dv2_t", "_Z13convert_long2Dv2_m", "_Z3erff"})
    EXPECT_TRUE(has("Corvexa CPU", name)) << name;
  // Forms the families leave out.
  for (const char* name : {"_Z13convert_long2Dv2_c", "_Z12convert_int2Dv2_l", "_Z3maxDv2_lS_",
                           "_Z10native_cosf", "_Z14fast_normalizef"})
    EXPECT_FALSE(has("Corvexa CPU", name)) << name;
  // The two lists overlap without one holding the other: erf is on both, fast_normalize only on
  // the GPU's and native_log only on the CPU's, as the checks before and after show.
  for (const char* name : {"_Z14fast_normalizef", "_Z9normalizeDv4_f", "_Z4powrDv3_fS_",
                           "_Z4powrff", "_Z4signDv2_f", "_Z3erff"})
    EXPECT_TRUE(has("CVX_GPU Tarnquil 650", name)) << name;
  EXPECT_FALSE(has("CVX_GPU Tarnquil 650", "_Z10native_logf"));
}

// Kernels k1 and k2; k1 reaches erf through a helper, k2 reaches only sqrt. The helpers
// call each other, so the walks must end on cycles.
constexpr const char* kTwoKernels = R"(
define void @k1(float %v) {
  %a = call float @via(float %v)
  ret void
}
define void @k2(float %v) {
  %a = call float @_Z4sqrtf(float %v)
  ret void
}
define internal float @via(float %v) {
  %a = call float @loop(float %v)
  %b = call float @_Z3erff(float %a)
  ret float %b
}
define internal float @loop(float %v) {
  %a = call float @via(float %v)
  ret float %a
}
define void @invokable(float %v) {
  %a = call float @onlyFromInvokable(float %v)
  ret void
}
define internal float @onlyFromInvokable(float %v) {
  ret float %v
}
declare float @_Z3erff(float)
declare float @_Z4sqrtf(float)
)";

// k1 reaches erf through via and loop, which call each other, so the walk must stop on the cycle.
// The slots keep their order, and a blocked kernel leaves "-" where it stood, so {"k2","k1"} on
// the GPU gives {"k2","-"}. invokable and onlyFromInvokable are in no slot, and every successful
// case deletes them.
TEST(BlockerTest, BlockedKernelsLeaveEmptySlots) {
  const struct {
    const char* what;
    const char* device;
    std::vector<const char*> kernels;
    std::error_code result;
    std::vector<std::string> slots;
    std::vector<std::string> functions;
  } cases[] = {
      {"no device: nothing blocked, unreached functions deleted", "", {"k1", "k2"}, {},
       {"k1", "k2"}, {"k1", "k2", "via", "loop", "_Z3erff", "_Z4sqrtf"}},
      {"erf through two calls on the CPU", "Corvexa CPU", {"k1", "k2"}, {}, {"-", "k2"},
       {"k2", "_Z4sqrtf"}},
      {"erf on the GPU too", "CVX_GPU Tarnquil 650", {"k2", "k1"}, {}, {"k2", "-"},
       {"k2", "_Z4sqrtf"}},
      {"another letter case blocks nothing", "corvexa CPU", {"k1", "k2"}, {}, {"k1", "k2"},
       {"k1", "k2", "via", "loop", "_Z3erff", "_Z4sqrtf"}},
      {"every kernel blocked", "Corvexa CPU", {"k1"}, TranslationError::kMissingKernel, {"-"},
       {}},
      {"no kernel at all", "", {}, TranslationError::kMissingKernel, {}, {}},
      {"only a missing root", "", {"root"}, TranslationError::kMissingKernel, {"-"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    llvm::LLVMContext context;
    // Each case parses its own module, since blocking and cleaning delete functions and empty
    // slots.
    std::unique_ptr<llvm::Module> module = testing::ParseIR(context, kTwoKernels);
    ASSERT_TRUE(module);
    std::vector<llvm::Function*> kernels = Kernels(*module, c.kernels);
    Blocker blocker(*module, kernels, c.device);
    // A default error_code means success; kMissingKernel comes when no slot is left filled: all
    // blocked, none given, or the only name missing.
    EXPECT_EQ(blocker.BlockUnsupportedFuncs(), c.result);
    EXPECT_EQ(SlotNames(kernels), c.slots);
    // The module is compared and verified only on success, since a refused run makes no promise
    // about what is left.
    if (!c.result) {
      EXPECT_EQ(FunctionNames(*module), c.functions);
      EXPECT_EQ(testing::CheckModule(*module), "");
    }
  }
}

// k1 only loads a global that holds erf's address and never calls it, so it stays; k2 calls erf
// and is emptied. Deleting erf and the unreached k2 leaves k1 alone.
TEST(BlockerTest, OnlyCallsPassABlockOn) {
  llvm::LLVMContext context;
  std::unique_ptr<llvm::Module> module = testing::ParseIR(context, R"(
@table = internal global float (float)* @_Z3erff
define void @k1() {
  %f = load float (float)*, float (float)** @table
  ret void
}
define void @k2(float %v) {
  %a = call float @_Z3erff(float %v)
  ret void
}
declare float @_Z3erff(float)
)");
  ASSERT_TRUE(module);
  std::vector<llvm::Function*> kernels = Kernels(*module, {"k1", "k2"});
  Blocker blocker(*module, kernels, "Corvexa CPU");
  EXPECT_FALSE(blocker.BlockUnsupportedFuncs());
  EXPECT_EQ(SlotNames(kernels), (std::vector<std::string>{"k1", "-"}));
  // The global's reference to erf went with erf.
  EXPECT_EQ(FunctionNames(*module), (std::vector<std::string>{"k1"}));
  // The global survives, but its initializer, once erf, is now null.
  EXPECT_EQ(testing::Print(*module->getNamedGlobal("table")),
            "@table = internal global float (float)* null");
}

// a and b call each other, but only globals and an alias refer to them and root never reaches
// them, so both go. fp becomes null, fps's one cast pointer turns its array all-null
// (zeroinitializer), and the alias is removed. The module must still verify.
TEST(CleanerTest, DeletesWhatNoKernelReachesWithoutDanglingUses) {
  llvm::LLVMContext context;
  std::unique_ptr<llvm::Module> module = testing::ParseIR(context, R"(
@fp = internal global void ()* @b
@fps = internal global [2 x i8*] [i8* bitcast (void ()* @a to i8*), i8* null]
@alias = internal alias void (), void ()* @a
define void @root() {
  call void @kept()
  ret void
}
define internal void @a() {
  call void @b()
  ret void
}
define internal void @b() {
  call void @a()
  call void @kept()
  ret void
}
define internal void @kept() {
  ret void
}
)");
  ASSERT_TRUE(module);
  std::vector<llvm::Function*> kernels = Kernels(*module, {"root"});
  Cleaner cleaner(*module, kernels);
  ASSERT_TRUE(cleaner.CleanUnusedFuncs());
  EXPECT_EQ(FunctionNames(*module), (std::vector<std::string>{"root", "kept"}));
  EXPECT_EQ(module->getNamedAlias("alias"), nullptr);
  EXPECT_EQ(testing::Print(*module->getNamedGlobal("fp")),
            "@fp = internal global void ()* null");
  EXPECT_EQ(testing::Print(*module->getNamedGlobal("fps")),
            "@fps = internal global [2 x i8*] zeroinitializer");
  EXPECT_EQ(testing::CheckModule(*module), "");
}

// A call reaches its callee through whatever pointer casts stand between them: a cast
// constant, a cast instruction, an address-space cast, a call that returns its argument.
TEST(CleanerTest, CallsThroughCastsReachTheirCallees) {
  // viaConstant, viaInstruction and viaSpace are reached through a cast constant, a bitcast
  // instruction and an address-space cast. viaReturned is reached because identity's argument is
  // marked returned, so the call's result is its argument. deeper is reached only through
  // viaConstant. unused goes even though it calls viaSpace.
  llvm::LLVMContext context;
  std::unique_ptr<llvm::Module> module = testing::ParseIR(context, R"(
define void @root() {
  call void bitcast (void (i32)* @viaConstant to void ()*)()
  %cast = bitcast void (i32)* @viaInstruction to void ()*
  call void %cast()
  %space = addrspacecast void ()* @viaSpace to void () addrspace(1)*
  call addrspace(1) void %space()
  %same = call i8* @identity(i8* bitcast (void ()* @viaReturned to i8*))
  %back = bitcast i8* %same to void ()*
  call void %back()
  ret void
}
define internal i8* @identity(i8* returned %p) {
  ret i8* %p
}
define internal void @viaConstant(i32 %x) {
  call void @deeper()
  ret void
}
define internal void @viaInstruction(i32 %x) {
  ret void
}
define internal void @viaSpace() {
  ret void
}
define internal void @viaReturned() {
  ret void
}
define internal void @deeper() {
  ret void
}
define internal void @unused() {
  call void @viaSpace()
  ret void
}
)");
  ASSERT_TRUE(module);
  std::vector<llvm::Function*> kernels = Kernels(*module, {"root"});
  Cleaner cleaner(*module, kernels);
  ASSERT_TRUE(cleaner.CleanUnusedFuncs());
  EXPECT_EQ(FunctionNames(*module),
            (std::vector<std::string>{"root", "identity", "viaConstant", "viaInstruction",
                                      "viaSpace", "viaReturned", "deeper"}));
  EXPECT_EQ(testing::CheckModule(*module), "");
}

// Storing target's address into memory is a use that is not a call, so the Cleaner cannot tell
// where the address may be called from.
TEST(CleanerTest, AnAddressKeptCodeUsesStopsTheCleaning) {
  llvm::LLVMContext context;
  std::unique_ptr<llvm::Module> module = testing::ParseIR(context, R"(
define void @root(i8** %slot) {
  store i8* bitcast (void ()* @target to i8*), i8** %slot
  ret void
}
define internal void @target() {
  ret void
}
define internal void @unused() {
  ret void
}
)");
  ASSERT_TRUE(module);
  std::vector<llvm::Function*> kernels = Kernels(*module, {"root"});
  Cleaner cleaner(*module, kernels);
  ::testing::internal::CaptureStderr();
  // The refusal prints the offending store on stderr and deletes nothing, not even unused, which
  // nothing refers to.
  EXPECT_FALSE(cleaner.CleanUnusedFuncs());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "FATAL ERROR:   store i8* bitcast (void ()* @target to i8*), i8** %slot, align 8\n");
  EXPECT_EQ(FunctionNames(*module), (std::vector<std::string>{"root", "target", "unused"}));
  EXPECT_EQ(testing::CheckModule(*module), "");
}

// The Cleaner keeps its reached set across calls of CleanUnusedFuncs.
TEST(CleanerTest, TheReachedSetOnlyGrows) {
  llvm::LLVMContext context;
  std::unique_ptr<llvm::Module> module = testing::ParseIR(context, R"(
define void @root() {
  call void @first()
  ret void
}
define internal void @first() {
  ret void
}
define internal void @later() {
  ret void
}
)");
  ASSERT_TRUE(module);
  std::vector<llvm::Function*> kernels = Kernels(*module, {"root"});
  Cleaner cleaner(*module, kernels);
  // The first run deletes later, which no kernel calls; the same name is made again below.
  ASSERT_TRUE(cleaner.CleanUnusedFuncs());
  EXPECT_EQ(FunctionNames(*module), (std::vector<std::string>{"root", "first"}));

  // The call of @first goes: @first is kept as reached before, a new callee is added.
  llvm::Function* first = module->getFunction("first");
  llvm::Function* later = llvm::Function::Create(first->getFunctionType(),
                                                 llvm::GlobalValue::InternalLinkage, "later",
                                                 module.get());
  llvm::BasicBlock::Create(context, "", later);
  llvm::ReturnInst::Create(context, &later->getEntryBlock());
  // The front of root's entry block is its call of first; retargeting it leaves first
  // unreferenced, yet the second run keeps it because it was reached before.
  llvm::cast<llvm::CallInst>(module->getFunction("root")->getEntryBlock().front())
      .setCalledFunction(later);
  ASSERT_TRUE(cleaner.CleanUnusedFuncs());
  EXPECT_EQ(FunctionNames(*module), (std::vector<std::string>{"root", "first", "later"}));

  // A function deleted by someone else no longer counts as reached, even if another one
  // were made at its address.
  first->eraseFromParent();
  // Erasing first outside the Cleaner drops it from the reached set, so a new function made at the
  // same address would not be taken as reached.
  EXPECT_FALSE(cleaner.IsReached(first));
  EXPECT_TRUE(cleaner.IsReached(later));
}

}  // namespace
}  // namespace ostrel
