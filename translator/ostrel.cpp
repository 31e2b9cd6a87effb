// ostrel: translates a RenderScript compute script (LLVM bitcode) into SPIR bitcode for a
// 32-bit and/or a 64-bit SPIR target. Each output file is a reflection-info block followed
// by the SPIR bitcode.
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include <llvm/Bitcode/BitcodeWriter.h>
#include <llvm/Config/llvm-config.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/CommandLine.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/Signals.h>
#include <llvm/Support/thread.h>
#include <llvm/Support/raw_ostream.h>

#include "blocker.h"
#include "compiler.h"
#include "input.h"
#include "output_files.h"
#include "reflection_info_writer.h"
#include "translation_error.h"

namespace {

using ostrel::OptLevel;
using ostrel::TargetID;

// -help lists the options of this category only: the LLVM library registers some two
// hundred options of its own (code generators, passes) in the general category; they stay
// accepted but are not listed. The category has the general category's title, so -help
// shows this program's options under the same heading.
llvm::cl::OptionCategory OstrelOptions("General options");

llvm::cl::opt<std::string> InputFilename(llvm::cl::Positional,
                                         llvm::cl::desc("[renderscript bitcode]"),
                                         llvm::cl::init("-"),
                                         llvm::cl::cat(OstrelOptions));
llvm::cl::opt<std::string> Spir32Filename("spir32", llvm::cl::desc("[spir32 output]"),
                                          llvm::cl::value_desc("file"), llvm::cl::init(""),
                                          llvm::cl::cat(OstrelOptions));
llvm::cl::opt<std::string> Spir64Filename("spir64", llvm::cl::desc("[spir64 output]"),
                                          llvm::cl::value_desc("file"), llvm::cl::init(""),
                                          llvm::cl::cat(OstrelOptions));
llvm::cl::opt<std::string> DeviceName("device", llvm::cl::desc("[OpenCL device name]"),
                                      llvm::cl::value_desc("name"), llvm::cl::init(""),
                                      llvm::cl::cat(OstrelOptions));
llvm::cl::opt<bool> Disallow64BitOperations("disallow-64bit-operations",
                                            llvm::cl::desc("[disallow 64bit operations]"),
                                            llvm::cl::init(false),
                                            llvm::cl::cat(OstrelOptions));
llvm::cl::opt<OptLevel> OptimizationLevel(
    llvm::cl::desc("Optimization level:"), llvm::cl::init(OptLevel::O0),
    llvm::cl::values(clEnumValN(OptLevel::O0, "O0", "No optimization"),
                     clEnumValN(OptLevel::O1, "O1", "Level 1 optimization"),
                     clEnumValN(OptLevel::O2, "O2", "Level 2 optimization"),
                     clEnumValN(OptLevel::Os, "Os", "Level 2 with space optimization"),
                     clEnumValN(OptLevel::Oz, "Oz", "Level 2 with more space optimization"),
                     clEnumValN(OptLevel::O3, "O3", "Level 3 optimization")),
    llvm::cl::cat(OstrelOptions));

// Printed by -help after the options.
const std::string kMoreHelp =
    std::string("\n"
                "The input is the file named, or standard input when the name is \"-\" or "
                "omitted.\n"
                "An output named \"-\" is written to standard output (one output at most).\n"
                "Nothing is written unless every output asked for is translated.\n"
                "Known -device names: \"") +
    ostrel::kCorvexaCpuDevice + "\" and \"" + ostrel::kTarnquilGpuDevice +
    "\", compared exactly (case and\n"
    "spaces included): kernels that reach a built-in the device cannot run are left out.\n"
    "Any other name leaves nothing out.\n";
llvm::cl::extrahelp MoreHelp(kMoreHelp);

// `probed`: an earlier translation of this process has read the same input and found the
// module it gives sound. `lastRead`: no later translation reads it, and it is freed once
// read: the translated module, not the input, decides how much memory the run needs at most.
// The output is staged in `outputs`, which writes it once every translation succeeded.
std::error_code CompileForTarget(TargetID target, std::unique_ptr<llvm::MemoryBuffer>& input,
                                 const ostrel::Sha1Sum& digest, const std::string& outputName,
                                 bool probed, bool lastRead, ostrel::OutputFiles& outputs) {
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

  ostrel::ReflectionInfoWriter& reflection = compiler.reflectionWriter();
  reflection.SetDigest(digest);
  reflection.SetBitcodeSize(bitcode.size());
  std::string info;
  llvm::raw_string_ostream infoStream(info);
  if (std::error_code ec = reflection.Write(infoStream)) return ec;
  infoStream.flush();
  return outputs.Stage(outputName, {info, bitcode});
}

int ReportFailure(const std::error_code& ec) {
  llvm::errs() << "FATAL ERROR: " << ec.message() << " stops the compilation.\n";
  llvm::errs().flush();
  return 1;
}

std::string Shown(const std::string& output) {
  return output == "-" ? std::string("standard output") : output;
}

// A failure of a translation or of writing an output; the latter is named first, then
// every output the run changed before it failed.
int ReportFailure(const std::error_code& ec, const ostrel::OutputFiles& outputs) {
  const std::string& name = outputs.failedName();
  if (!name.empty())
    llvm::errs() << "FATAL ERROR: failed to write " << Shown(name)
                 << (outputs.failedPartly() ? ", which is left partly written" : "") << "\n";
  for (const std::string& changed : outputs.changedOutputs())
    llvm::errs() << "FATAL ERROR: " << Shown(changed) << " was written in full before the failure\n";
  return ReportFailure(ec);
}

// Everything after the command line, on the thread with the large stack.
int TranslateInput() {
  llvm::ErrorOr<std::unique_ptr<llvm::MemoryBuffer>> input = ostrel::ReadInput(InputFilename);
  if (input.getError() == ostrel::TranslationError::kUnsupportedRenderScriptBitcode) {
    llvm::errs() << "FATAL ERROR: "
                 << (InputFilename == "-" ? std::string("standard input") : InputFilename)
                 << " is too large: the limit is " << ostrel::kMaxInputSize << " bytes\n";
    return ReportFailure(input.getError());
  }
  if (!input) {
    llvm::errs() << "FATAL ERROR: failed to open " << InputFilename << " ("
                 << input.getError().message() << ").\n";
    llvm::errs().flush();
    return 1;
  }
  std::unique_ptr<llvm::MemoryBuffer> buffer = std::move(*input);
  const ostrel::Sha1Sum digest(reinterpret_cast<const uint8_t*>(buffer->getBufferStart()),
                               static_cast<uint32_t>(buffer->getBufferSize()));

  ostrel::OutputFiles outputs;
  if (std::error_code ec = CompileForTarget(TargetID::kSpir32, buffer, digest, Spir32Filename,
                                            false, Spir64Filename.empty(), outputs))
    return ReportFailure(ec, outputs);
  // The input is parsed in a child process and checked once: the 32-bit translation did
  // both already.
  if (std::error_code ec = CompileForTarget(TargetID::kSpir64, buffer, digest, Spir64Filename,
                                            !Spir32Filename.empty(), true, outputs))
    return ReportFailure(ec, outputs);
  if (std::error_code ec = outputs.Commit()) return ReportFailure(ec, outputs);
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
  llvm::cl::HideUnrelatedOptions(OstrelOptions);
  llvm::cl::SetVersionPrinter([](llvm::raw_ostream& os) {
    os << "ostrel version " OSTREL_VERSION "\n  built with LLVM version " LLVM_VERSION_STRING "\n";
  });
  llvm::cl::ParseCommandLineOptions(argc, argv, "ostrel compiler");

  if (Spir32Filename.empty() && Spir64Filename.empty()) {
    llvm::errs() << "FATAL ERROR: output name not specified "
                 << "use -spir32 or -spir64\n";
    llvm::errs().flush();
    return 1;
  }
  // Two files on one stream would read as one.
  if (Spir32Filename == "-" && Spir64Filename == "-") {
    llvm::errs() << "FATAL ERROR: -spir32 and -spir64 both name standard output (-): "
                 << "name a file for one of them\n";
    llvm::errs().flush();
    return 1;
  }
  // Nor would two files written over one another.
  if (!Spir32Filename.empty() && !Spir64Filename.empty() &&
      ostrel::NameSameFile(Spir32Filename, Spir64Filename)) {
    llvm::errs() << "FATAL ERROR: -spir32 " << Spir32Filename << " and -spir64 "
                 << Spir64Filename << " name the same file: name another file for one of them\n";
    llvm::errs().flush();
    return 1;
  }

  // LLVM installs its signal handlers (which remove partly written outputs) when an output
  // is opened, and an alternate signal stack for the thread that installs them. Install
  // them here, on the main thread, as always: that stack is never the translation thread's,
  // which the sanitizers' thread teardown could not cope with.
  llvm::sys::SetInterruptFunction(nullptr);

  // The translations run on a thread of their own, whose stack does not depend on the
  // limits this process was started with. The signals that interrupt a run reach that
  // thread alone, which holds them back while it names, renames or removes a temporary:
  // this thread, which only waits for it, holds them back for good.
  ostrel::InterruptsHeld heldHere;
  int status = 1;
  llvm::thread translation(llvm::Optional<unsigned>(ostrel::kTranslationStackSize), [&status] {
    ostrel::LetInterruptsThrough();
    status = Translate();
  });
  translation.join();
  return status;
}
