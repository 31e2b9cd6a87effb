#include "compiler.h"

#include <string>

#include <gtest/gtest.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/MemoryBuffer.h>

#include "kit/ir_test_kit.h"
#include "translation_error.h"

namespace ostrel {
namespace {

constexpr const char* kScript = R"(
%struct.rs_allocation = type { i32* }
%struct.rs_sampler = type { i32* }
@gIn = common global %struct.rs_allocation zeroinitializer, align 4
@gSampler = common global %struct.rs_sampler zeroinitializer, align 4
@gGain = internal global float 2.0, align 4

define void @root(<4 x i8>* %in, <4 x i8>* %out, i32 %x) {
entry:
  %g = load float, float* @gGain, align 4
  %uv0 = insertelement <2 x float> undef, float %g, i32 0
  %uv = call <2 x float> @_Z3madDv2_fS_S_(<2 x float> %uv0, <2 x float> %uv0, <2 x float> %uv0)
  %a = load [1 x i32], [1 x i32]* bitcast (%struct.rs_allocation* @gIn to [1 x i32]*), align 4
  %b = load [1 x i32], [1 x i32]* bitcast (%struct.rs_sampler* @gSampler to [1 x i32]*), align 4
  %t = call <4 x float> @_Z8rsSample13rs_allocation10rs_samplerDv2_f([1 x i32] %a, [1 x i32] %b, <2 x float> %uv)
  %r = call float @_Z5rsqrtf(float %g)
  %s = call float @_Z4sqrtf(float %r)
  %u = call float @_Z4atanf(float %s)
  %c = insertelement <4 x float> %t, float %u, i32 0
  %px = call <4 x i8> @_Z17rsPackColorTo8888Dv4_f(<4 x float> %c)
  store <4 x i8> %px, <4 x i8>* %out
  ret void
}

!\23rs_export_foreach_name = !{!0}
!\23rs_export_foreach = !{!1}
!0 = !{!"root"}
!1 = !{!"3"}
)";

std::string ScriptBitcode() {
  llvm::LLVMContext context;
  std::unique_ptr<llvm::Module> module =
      testing::ParseIR(context, std::string(kScript) + testing::kGateDeclarations);
  return module ? testing::WriteBitcode(*module) : std::string();
}

TEST(CompilerTest, Targets) {
  const Target spir32(TargetID::kSpir32);
  const Target spir64(TargetID::kSpir64);
  EXPECT_STREQ(spir32.triple, "spir-unknown-unknown");
  EXPECT_STREQ(spir64.triple, "spir64-unknown-unknown");
  EXPECT_EQ(llvm::StringRef(spir32.dataLayout).take_front(13), "e-p:32:32:32-");
  EXPECT_EQ(llvm::StringRef(spir64.dataLayout).take_front(13), "e-p:64:64:64-");
  EXPECT_EQ(llvm::StringRef(spir32.dataLayout).drop_front(13),
            llvm::StringRef(spir64.dataLayout).drop_front(13));
  EXPECT_TRUE(llvm::StringRef(spir64.dataLayout).endswith("-v1024:1024:1024"));
}

TEST(CompilerTest, CompilesEachTargetInItsOwnContext) {
  const std::string bitcode = ScriptBitcode();
  ASSERT_FALSE(bitcode.empty());
  std::unique_ptr<llvm::MemoryBuffer> input = testing::Buffer(bitcode);
  for (TargetID id : {TargetID::kSpir32, TargetID::kSpir64}) {
    Compiler compiler(id, false, "");
    ASSERT_FALSE(compiler.Compile(*input, OptLevel::O0));
    ASSERT_NE(compiler.module(), nullptr);
    EXPECT_NE(compiler.module()->getFunction("root"), nullptr);
    EXPECT_EQ(compiler.module()->getTargetTriple(), compiler.target().triple);
    EXPECT_EQ(compiler.target().id, id);
  }
}

TEST(CompilerTest, BrokenModuleIsRefusedWithTheVerifierReport) {
  llvm::LLVMContext context;
  std::unique_ptr<llvm::Module> module = testing::ParseIR(context, R"(
define void @root(i32 %v) {
  %a = add i32 %b, 1
  %b = add i32 %a, %v
  ret void
}
)");
  ASSERT_TRUE(module);
  std::unique_ptr<llvm::MemoryBuffer> input = testing::Buffer(testing::WriteBitcode(*module));
  Compiler compiler(TargetID::kSpir32, false, "");
  ::testing::internal::CaptureStderr();
  const std::error_code ec = compiler.ReadBitcode(*input);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "FATAL ERROR: Instruction does not dominate all uses!\n"
            "  %b = add i32 %a, %v\n"
            "  %a = add i32 %b, 1\n");
  EXPECT_EQ(ec, std::error_code(TranslationError::kUnsupportedRenderScriptBitcode));
}

// Damaged bitcode never crashes the translator: prefixes and single-byte changes of a valid
// script are either refused or read as a module that verifies. LLVM's reader itself crashes
// or ends the process on many of them; the translator then refuses the input.
TEST(CompilerTest, DamagedBitcodeIsRefusedWithoutCrashing) {
  const std::string bitcode = ScriptBitcode();
  ASSERT_FALSE(bitcode.empty());
  int refusedAfterReaderCrash = 0;
  auto read = [&](const std::string& bytes) {
    std::unique_ptr<llvm::MemoryBuffer> input = testing::Buffer(bytes);
    Compiler compiler(TargetID::kSpir64, false, "");
    const std::error_code ec = compiler.ReadBitcode(*input);
    // A module that fails verification is refused with the same code, but it was read.
    if (ec == std::error_code(TranslationError::kUnsupportedRenderScriptBitcode) &&
        compiler.module() == nullptr)
      ++refusedAfterReaderCrash;
    if (!ec) {
      EXPECT_NE(compiler.module(), nullptr);
    }
  };
  ::testing::internal::CaptureStderr();
  // Every read forks once, so the damage is sampled rather than exhaustive.
  for (size_t size = 0; size < bitcode.size(); size += 61) read(bitcode.substr(0, size));
  for (size_t at = 0; at < bitcode.size(); at += 11) {
    std::string damaged = bitcode;
    damaged[at] = static_cast<char>(damaged[at] ^ 0xFF);
    read(damaged);
  }
  ::testing::internal::GetCapturedStderr();
  EXPECT_GT(refusedAfterReaderCrash, 0);
}

}  // namespace
}  // namespace ostrel
