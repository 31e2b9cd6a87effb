/*
 * Turns IR text into modules, and modules back into bitcode, printed text or a soundness report,
 * for the translator's tests. It also writes the kernel metadata text that test scripts append.
 * ParseIR and RedirectStandInCalls report problems through gtest's ADD_FAILURE, which marks the
 * running test as failed but lets it carry on. In that case ParseIR hands back null, and a .call
 * function that has no target stays in the module.
 */
#include "kit/ir_test_kit.h"

#include "ir_checks.h"

#include <vector>

#include <gtest/gtest.h>
#include <llvm/IR/Type.h>
#include <llvm/IR/Value.h>
#include <llvm/AsmParser/Parser.h>
#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/Bitcode/BitcodeWriter.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Verifier.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Support/raw_ostream.h>

namespace ostrel::testing {

std::unique_ptr<llvm::Module> ParseIR(llvm::LLVMContext& context, llvm::StringRef text) {
  llvm::SMDiagnostic error;
  std::unique_ptr<llvm::Module> module = llvm::parseAssemblyString(text, error, context);
  if (!module) {
    std::string message;
    llvm::raw_string_ostream os(message);
    // error.print puts "test" in front of the parser's message and its source excerpt, so the
    // failure shows where in the script parsing stopped.
    error.print("test", os);
    ADD_FAILURE() << os.str();
  }
  return module;
}

std::string WriteBitcode(const llvm::Module& module) {
  std::string bytes;
  llvm::raw_string_ostream os(bytes);
  llvm::WriteBitcodeToFile(module, os);
  os.flush();
  return bytes;
}

std::unique_ptr<llvm::MemoryBuffer> Buffer(llvm::StringRef bytes) {
  return llvm::MemoryBuffer::getMemBufferCopy(bytes, "input");
}

std::string CheckModule(const llvm::Module& module) {
  std::string report;
  llvm::raw_string_ostream os(report);
  // When either check flags the module, its report is returned at once and no bitcode is written;
  // the || skips the typed-pointer check after the verifier has already failed.
  if (llvm::verifyModule(module, &os) || HasTypedPointerMismatch(module, os)) return os.str();
  const std::string bitcode = WriteBitcode(module);
  // Reading into a fresh context means the bitcode must carry every type and metadata node itself,
  // with nothing shared with the module's own context.
  llvm::LLVMContext context;
  llvm::Expected<std::unique_ptr<llvm::Module>> read =
      llvm::parseBitcodeFile(llvm::MemoryBufferRef(bitcode, "check"), context);
  if (!read) return "read back: " + llvm::toString(read.takeError());
  return {};
}

std::string Print(const llvm::Value& value) {
  std::string text;
  llvm::raw_string_ostream os(text);
  value.print(os);
  return os.str();
}

std::string Print(const llvm::Type& type) {
  std::string text;
  llvm::raw_string_ostream os(text);
  type.print(os);
  return os.str();
}

std::string Print(const llvm::Module& module) {
  std::string text;
  llvm::raw_string_ostream os(text);
  module.print(os, nullptr);
  return os.str();
}

void RedirectStandInCalls(llvm::Module& module) {
  std::vector<llvm::Function*> standIns;
  // The functions are gathered first because erasing one while walking the module's function list
  // would break the loop.
  for (llvm::Function& f : module)
    if (f.getName().contains(".call")) standIns.push_back(&f);
  for (llvm::Function* standIn : standIns) {
    // The target is the part of the name before the first ".call": "f.call.1" maps to "f".
    llvm::Function* builtin = module.getFunction(standIn->getName().split(".call").first);
    if (builtin == nullptr) {
      ADD_FAILURE() << "no function for the stand-in " << standIn->getName().str();
      continue;
    }
    std::vector<llvm::CallInst*> calls;
    // The users are copied out first because setCalledOperand removes each use from this list.
    // cast requires every user to be a call instruction.
    for (llvm::User* user : standIn->users()) calls.push_back(llvm::cast<llvm::CallInst>(user));
    for (llvm::CallInst* call : calls) call->setCalledOperand(builtin);
    // After the redirection no call refers to the function any more, so it can be erased.
    standIn->eraseFromParent();
  }
}

std::string KernelMetadata(std::initializer_list<std::pair<const char*, const char*>> kernels) {
  // For {{"root","0"},{"blur","35"}} this yields the name list !{!0, !2}, the signature list !{!1,
  // !3}, and the nodes !0 = root, !1 = "0", !2 = blur, !3 = "35". Names take the even numbers and
  // each signature takes the odd number after its name.
  std::string names = "!\\23rs_export_foreach_name = !{";
  std::string signatures = "!\\23rs_export_foreach = !{";
  std::string entries;
  unsigned n = 0;
  for (const auto& [name, signature] : kernels) {
    const std::string sep = n == 0 ? "" : ", ";
    names += sep + "!" + std::to_string(n);
    signatures += sep + "!" + std::to_string(n + 1);
    entries += "!" + std::to_string(n) + " = !{!\"" + name + "\"}\n";
    entries += "!" + std::to_string(n + 1) + " = !{!\"" + signature + "\"}\n";
    n += 2;
  }
  return names + "}\n" + signatures + "}\n" + entries;
}

}  // namespace ostrel::testing
