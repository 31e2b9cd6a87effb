// ostrel: translates a RenderScript compute script (LLVM bitcode) into SPIR bitcode for a
// 32-bit and/or a 64-bit SPIR target. Each output file is a reflection-info block followed
// by the SPIR bitcode.
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include <llvm/Bitcode/BitcodeWriter.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/CommandLine.h>
#include <llvm/Support/FileSystem.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/Signals.h>
#include <llvm/Support/ToolOutputFile.h>
#include <llvm/Support/thread.h>
#include <llvm/Support/raw_ostream.h>

#include "compiler.h"
#include "input.h"
#include "reflection_info_writer.h"
#include "translation_error.h"

namespace {

using ostrel::OptLevel;
using ostrel::TargetID;

llvm::cl::opt<std::string> InputFilename(llvm::cl::Positional,
                                         llvm::cl::desc("[renderscript bitcode]"),
                                         llvm::cl::init("-"),
                                         llvm::cl::cat(llvm::cl::getGeneralCategory()));
llvm::cl::opt<std::string> Spir32Filename("spir32", llvm::cl::desc("[spir32 output]"),
                                          llvm::cl::init(""),
                                          llvm::cl::cat(llvm::cl::getGeneralCategory()));
llvm::cl::opt<std::string> Spir64Filename("spir64", llvm::cl::desc("[spir64 output]"),
                                          llvm::cl::init(""),
                                          llvm::cl::cat(llvm::cl::getGeneralCategory()));
llvm::cl::opt<std::string> DeviceName("device", llvm::cl::desc("[OpenCL device name]"),
                                      llvm::cl::init(""),
                                      llvm::cl::cat(llvm::cl::getGeneralCategory()));
llvm::cl::opt<bool> Disallow64BitOperations("disallow-64bit-operations",
                                            llvm::cl::desc("[disallow 64bit operations]"),
                                            llvm::cl::init(false),
                                            llvm::cl::cat(llvm::cl::getGeneralCategory()));
llvm::cl::opt<OptLevel> OptimizationLevel(
    llvm::cl::desc("Optimization level:"), llvm::cl::init(OptLevel::O0),
    llvm::cl::values(clEnumValN(OptLevel::O0, "O0", "No optimization"),
                     clEnumValN(OptLevel::O1, "O1", "Level 1 optimization"),
                     clEnumValN(OptLevel::O2, "O2", "Level 2 optimization"),
                     clEnumValN(OptLevel::Os, "Os", "Level 2 with space optimization"),
                     clEnumValN(OptLevel::Oz, "Oz", "Level 2 with more space optimization"),
                     clEnumValN(OptLevel::O3, "O3", "Level 3 optimization")),
    llvm::cl::cat(llvm::cl::getGeneralCategory()));

std::error_code WriteOutput(ostrel::ReflectionInfoWriter& reflection, const std::string& bitcode,
                            const std::string& outputName) {
  std::error_code ec;
  // Created only now that the translation succeeded; removed again unless kept below.
  llvm::ToolOutputFile out(outputName, ec, llvm::sys::fs::OF_None);
  if (ec) return ec;
  reflection.SetBitcodeSize(bitcode.size());
  if ((ec = reflection.Write(out.os()))) return ec;
  out.os() << bitcode;
  // A write error (a full disk, say) shows only when the data is flushed: check it here
  // rather than let the stream report it as fatal when destroyed.
  if (outputName == "-")
    out.os().flush();
  else
    out.os().close();
  if (out.os().has_error()) {
    ec = out.os().error();
    out.os().clear_error();
    return ec;
  }
  out.keep();
  return {};
}

// `probed`: an earlier translation of this process has read the same input and found the
// module it gives sound. `lastRead`: no later translation reads it, and it is freed once
// read: the translated module, not the input, decides how much memory the run needs at most.
std::error_code CompileForTarget(TargetID target, std::unique_ptr<llvm::MemoryBuffer>& input,
                                 const ostrel::Sha1Sum& digest, const std::string& outputName,
                                 bool probed, bool lastRead) {
  if (outputName.empty()) return {};
  ostrel::Compiler compiler(target, Disallow64BitOperations, DeviceName);
  if (probed) compiler.SetInputProbed();
  if (std::error_code ec = compiler.ReadBitcode(*input)) return ec;
  if (lastRead) input.reset();
  if (std::error_code ec = compiler.Compile(OptimizationLevel)) return ec;
  llvm::Module& module = *compiler.module();
  module.setModuleIdentifier(outputName);

  std::string bitcode;
  llvm::raw_string_ostream stream(bitcode);
  llvm::WriteBitcodeToFile(module, stream);
  stream.flush();

  compiler.reflectionWriter().SetDigest(digest);
  return WriteOutput(compiler.reflectionWriter(), bitcode, outputName);
}

int ReportFailure(const std::error_code& ec) {
  llvm::errs() << "FATAL ERROR: " << ec.message() << " stops the compilation.\n";
  llvm::errs().flush();
  return 1;
}

// Everything after the command line, on the thread with the large stack.
int TranslateInput() {
  llvm::ErrorOr<std::unique_ptr<llvm::MemoryBuffer>> input = ostrel::ReadInput(InputFilename);
  if (input.getError() == ostrel::TranslationError::kUnsupportedRenderScriptBitcode)
    return ReportFailure(input.getError());
  if (!input) {
    llvm::errs() << "FATAL ERROR: failed to open " << InputFilename << " ("
                 << input.getError().message() << ").\n";
    llvm::errs().flush();
    return 1;
  }
  std::unique_ptr<llvm::MemoryBuffer> buffer = std::move(*input);
  const ostrel::Sha1Sum digest(reinterpret_cast<const uint8_t*>(buffer->getBufferStart()),
                               static_cast<uint32_t>(buffer->getBufferSize()));

  if (std::error_code ec = CompileForTarget(TargetID::kSpir32, buffer, digest, Spir32Filename,
                                            false, Spir64Filename.empty()))
    return ReportFailure(ec);
  // The input is parsed in a child process and checked once: the 32-bit translation did
  // both already.
  if (std::error_code ec = CompileForTarget(TargetID::kSpir64, buffer, digest, Spir64Filename,
                                            !Spir32Filename.empty(), true))
    return ReportFailure(ec);
  return 0;
}

// A failed allocation normally ends the process in the out-of-memory handler; an
// allocation refused without it (an array size beyond any memory) throws, and ends the
// same way here.
int Translate() {
  try {
    return TranslateInput();
  } catch (const std::bad_alloc&) {
    ostrel::ExitOutOfMemory();
  }
}

}  // namespace

int main(int argc, char** argv) {
  ostrel::InstallFatalErrorHandler();
  ostrel::InstallOutOfMemoryHandler();
  llvm::cl::ParseCommandLineOptions(argc, argv, "ostrel compiler");

  if (Spir32Filename.empty() && Spir64Filename.empty()) {
    llvm::errs() << "FATAL ERROR: output name not specified "
                 << "use -spir32 or -spir64\n";
    llvm::errs().flush();
    return 1;
  }

  // LLVM installs its signal handlers (which remove partly written outputs) when an output
  // is opened, and an alternate signal stack for the thread that installs them. Install
  // them here, on the main thread, as always: that stack is never the translation thread's,
  // which the sanitizers' thread teardown could not cope with.
  llvm::sys::SetInterruptFunction(nullptr);

  // The translations run on a thread of their own, whose stack does not depend on the
  // limits this process was started with.
  int status = 1;
  llvm::thread translation(llvm::Optional<unsigned>(ostrel::kTranslationStackSize),
                           [&status] { status = Translate(); });
  translation.join();
  return status;
}
