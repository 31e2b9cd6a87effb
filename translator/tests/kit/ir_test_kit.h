// Helpers shared by the translator's unit tests.
#ifndef OSTREL_TESTS_IR_TEST_KIT_H
#define OSTREL_TESTS_IR_TEST_KIT_H

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include <llvm/ADT/StringRef.h>

namespace llvm {
class LLVMContext;
class MemoryBuffer;
class Module;
class Type;
class Value;
}  // namespace llvm

namespace ostrel::testing {

// Declarations of the six built-ins every kernel calls, in the 32-bit ARM form.
inline constexpr const char* kGateDeclarations = R"(
declare <2 x float> @_Z3madDv2_fS_S_(<2 x float>, <2 x float>, <2 x float>)
declare <4 x float> @_Z8rsSample13rs_allocation10rs_samplerDv2_f([1 x i32], [1 x i32], <2 x float>)
declare float @_Z5rsqrtf(float)
declare float @_Z4sqrtf(float)
declare float @_Z4atanf(float)
declare <4 x i8> @_Z17rsPackColorTo8888Dv4_f(<4 x float>)
)";

// Parses typed-pointer IR text without verifying it; a parse error fails the test and
// returns null.
std::unique_ptr<llvm::Module> ParseIR(llvm::LLVMContext& context, llvm::StringRef text);

// The module as bitcode bytes.
std::string WriteBitcode(const llvm::Module& module);

// A buffer that owns a copy of the bytes, as the translator reads its input.
std::unique_ptr<llvm::MemoryBuffer> Buffer(llvm::StringRef bytes);

// Empty when the module is sound: LLVM's verifier and the translator's typed-pointer checks
// pass, and its bitcode reads back in a fresh context. Otherwise what went wrong.
std::string CheckModule(const llvm::Module& module);

// The object as LLVM's printer writes it.
std::string Print(const llvm::Value& value);
std::string Print(const llvm::Type& type);
std::string Print(const llvm::Module& module);

// Calls written to a stand-in "@\"F.call...\"" become calls of F that keep their own
// function type, and the stand-ins go: the shape in which earlier steps leave built-in
// calls whose arguments changed type (an allocation handle become a descriptor pointer, a
// pointer whose address space was corrected). Textual IR cannot say this directly. A
// stand-in without its F fails the test.
void RedirectStandInCalls(llvm::Module& module);

// The script metadata for kernels given as (name, signature text) pairs.
std::string KernelMetadata(std::initializer_list<std::pair<const char*, const char*>> kernels);

}  // namespace ostrel::testing

#endif  // OSTREL_TESTS_IR_TEST_KIT_H
