#include "compiler.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>

#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/IR/DiagnosticHandler.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/raw_ostream.h>

#include "analyzer.h"
#include "ir_checks.h"
#include "optimizer.h"
#include "transformer.h"
#include "translation_error.h"

namespace ostrel {
namespace {

// Exit status of the parsing child when the reader reported an error.
constexpr int kReaderFailed = 2;

// LLVM's bitcode reader can crash, end the process or leak on corrupt input. The input is
// therefore parsed first in a child process: a reader error comes back as its text, and a
// child that dies makes the input refused. Only input the reader accepted there is parsed
// again in this process, where it sees the same bytes in an equally fresh context and so
// takes the same path.
[[noreturn]] void ParseInChild(const llvm::MemoryBuffer& input, int reportFd) {
  const int devNull = open("/dev/null", O_WRONLY);
  if (devNull >= 0) dup2(devNull, STDERR_FILENO);
  llvm::LLVMContext context;
  context.setDiagnosticHandler(SilentDiagnostics());
  llvm::Expected<std::unique_ptr<llvm::Module>> parsed =
      llvm::parseBitcodeFile(input.getMemBufferRef(), context);
  // _exit: no destructors and no exit handlers, this process only probes.
  if (parsed) _exit(0);
  const std::string text = llvm::toString(parsed.takeError());
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = write(reportFd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  _exit(kReaderFailed);
}

std::error_code WaitForParsingChild(pid_t child, int reportFd) {
  std::string text;
  char chunk[4096];
  for (;;) {
    const ssize_t n = read(reportFd, chunk, sizeof chunk);
    if (n > 0) {
      text.append(chunk, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return {errno, std::generic_category()};
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (WIFEXITED(status) && WEXITSTATUS(status) == kReaderFailed)
    return LlvmErrorCode(std::move(text));
  return TranslationError::kUnsupportedRenderScriptBitcode;
}

std::error_code ParseInChildProcess(const llvm::MemoryBuffer& input) {
  int channel[2];
  if (pipe(channel) != 0) return {errno, std::generic_category()};
  // With SIGCHLD ignored (a disposition a parent process may pass on) the child could not
  // be waited for.
  struct sigaction defaultAction = {};
  struct sigaction savedAction = {};
  defaultAction.sa_handler = SIG_DFL;
  sigaction(SIGCHLD, &defaultAction, &savedAction);
  llvm::errs().flush();
  std::error_code result;
  const pid_t child = fork();
  const int forkError = errno;
  if (child == 0) {
    close(channel[0]);
    ParseInChild(input, channel[1]);
  }
  close(channel[1]);
  if (child < 0)
    result = {forkError, std::generic_category()};
  else
    result = WaitForParsingChild(child, channel[0]);
  close(channel[0]);
  sigaction(SIGCHLD, &savedAction, nullptr);
  return result;
}

}  // namespace

Compiler::Compiler(TargetID target, bool disallow64BitOperations, llvm::StringRef deviceName)
    : disallow64BitOperations_(disallow64BitOperations),
      target_(target),
      deviceName_(deviceName) {
  context_.setDiagnosticHandler(SilentDiagnostics());
}

Compiler::~Compiler() = default;

std::error_code Compiler::ReadBitcode(const llvm::MemoryBuffer& input) {
  if (std::error_code ec = ParseInChildProcess(input)) return ec;
  llvm::Expected<std::unique_ptr<llvm::Module>> parsed =
      llvm::parseBitcodeFile(input.getMemBufferRef(), context_);
  if (!parsed) return ErrorToCode(parsed.takeError());
  module_ = std::move(*parsed);
  // The translation needs the pointee types of typed pointers.
  if (!context_.supportsTypedPointers()) {
    llvm::errs() << "FATAL ERROR: opaque pointers are not supported\n";
    llvm::errs().flush();
    return TranslationError::kUnsupportedRenderScriptBitcode;
  }
  // Every later stage assumes a well-formed module.
  if (ReportIfBroken(*module_)) return TranslationError::kUnsupportedRenderScriptBitcode;
  return {};
}

// The stages of one translation, in the order they run. Each stage lives in its own source
// file (analyzer.cpp, transformer.cpp, optimizer.cpp) and the first failure ends the run.
std::error_code Compiler::Compile(const llvm::MemoryBuffer& input, OptLevel level) {
  if (std::error_code ec = ReadBitcode(input)) return ec;
  {
    Analyzer analyzer(disallow64BitOperations_, *module_);
    if (std::error_code ec = analyzer.CheckTranslationRequirements()) return ec;
  }
  if (std::error_code ec = Transform()) return ec;
  Optimizer optimizer(*module_);
  return optimizer.Optimize(level);
}

std::error_code Compiler::Transform() {
  Transformer transformer(reflectionWriter_, target_, *module_, deviceName_);
  return transformer.Run();
}

}  // namespace ostrel
