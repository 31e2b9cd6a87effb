// Fuzz target over what ostrel does with its input: the parse in a limited child process,
// the parse in this process, the checks, the transformation, the optimisation and the
// writing of the output, for both targets. A refusal is a fine outcome; a crash, a hang, a
// leak or a runaway allocation in this process is a finding.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <llvm/Bitcode/BitcodeWriter.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/raw_ostream.h>

#include "compiler.h"
#include "input.h"
#include "reflection_info_writer.h"
#include "translation_error.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A module LLVM's own verifier passes find broken ends the process, as in the program.
  ostrel::InstallFatalErrorHandler();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > ostrel::kMaxInputSize) return 0;
  const std::unique_ptr<llvm::MemoryBuffer> input = llvm::MemoryBuffer::getMemBufferCopy(
      llvm::StringRef(reinterpret_cast<const char*>(data), size), "input");
  const ostrel::Sha1Sum digest(data, static_cast<uint32_t>(size));
  for (ostrel::TargetID target : {ostrel::TargetID::kSpir32, ostrel::TargetID::kSpir64}) {
    ostrel::Compiler compiler(target, /*disallow64BitOperations=*/false, "");
    if (compiler.Compile(*input, ostrel::OptLevel::O2)) break;
    std::string bitcode;
    llvm::raw_string_ostream stream(bitcode);
    llvm::WriteBitcodeToFile(*compiler.module(), stream);
    stream.flush();
    std::string output;
    llvm::raw_string_ostream file(output);
    compiler.reflectionWriter().SetDigest(digest);
    compiler.reflectionWriter().SetBitcodeSize(bitcode.size());
    if (compiler.reflectionWriter().Write(file)) break;
  }
  return 0;
}
