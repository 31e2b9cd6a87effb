// Helpers shared by the translator's unit tests.
#ifndef OSTREL_TESTS_IR_TEST_KIT_H
#define OSTREL_TESTS_IR_TEST_KIT_H

#include <memory>
#include <string>

#include <llvm/ADT/StringRef.h>

namespace llvm {
class LLVMContext;
class MemoryBuffer;
class Module;
}  // namespace llvm

namespace ostrel::testing {

// Parses typed-pointer IR text without verifying it; a parse error fails the test and
// returns null.
std::unique_ptr<llvm::Module> ParseIR(llvm::LLVMContext& context, llvm::StringRef text);

// The module as bitcode bytes.
std::string WriteBitcode(const llvm::Module& module);

// A buffer that owns a copy of the bytes, as the translator reads its input.
std::unique_ptr<llvm::MemoryBuffer> Buffer(llvm::StringRef bytes);

}  // namespace ostrel::testing

#endif  // OSTREL_TESTS_IR_TEST_KIT_H
