#include "compiler.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <new>
#include <string>

#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/IR/DiagnosticHandler.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/ErrorHandling.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/raw_ostream.h>

#include "analyzer.h"
#include "ir_checks.h"
#include "optimizer.h"
#include "transformer.h"
#include "translation_error.h"

namespace ostrel {
namespace {

// Exit statuses of the parsing child: the reader reported an error; the parse was cut
// short by a fatal error of the reader; the parse ran out of the memory its limit allows.
constexpr int kReaderFailed = 2;
constexpr int kParseAborted = 3;
constexpr int kOutOfMemory = 4;

// The address space the process has mapped now, in bytes; 0 when unknown.
uint64_t MappedBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.compare(0, 7, "VmSize:") == 0)
      return std::strtoull(line.c_str() + 7, nullptr, 10) << 10;  // in kB
  }
  return 0;
}

// Applies the limits to the parsing child itself. The child dies with the thread that
// forked it (which waits for it), so that a killed translator leaves nothing running; the
// memory limit is counted from what the child has mapped already (a copy of the parent).
// The thread that waits ends the child once it has used its processor time; the kernel
// ends it (SIGXCPU) a second past that, should that thread not be watching (stopped alone,
// in a debugger).
void LimitParsingChild(const ParseLimits& limits, pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(1);  // the parent died before the line above
  const rlimit noCore = {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);  // a child ended by a limit leaves no core file behind
  rlimit cpu;
  if (getrlimit(RLIMIT_CPU, &cpu) == 0) {
    const rlim_t seconds = static_cast<rlim_t>((limits.time.count() + 999) / 1000) + 1;
    if (cpu.rlim_max == RLIM_INFINITY || seconds < cpu.rlim_max) cpu.rlim_cur = seconds;
    setrlimit(RLIMIT_CPU, &cpu);
  }
  if (const uint64_t mapped = MappedBytes()) {
    const rlim_t cap = mapped > RLIM_INFINITY - limits.memoryBytes
                           ? RLIM_INFINITY
                           : static_cast<rlim_t>(mapped + limits.memoryBytes);
    const rlimit memory = {cap, cap};
    setrlimit(RLIMIT_AS, &memory);
  }
}

// LLVM's bitcode reader can crash, end the process, leak, or take sizes from the input and
// ask for memory and time without bound. The input is therefore parsed first in a child
// process under limits: a reader error comes back as its text, a child that a limit ends
// fails the translation naming that limit, and a child that dies otherwise makes the input
// refused. Only input the reader accepted there is parsed again in
// this process, where it sees the same bytes in an equally fresh context and so takes the
// same path.
[[noreturn]] void ParseInChild(const llvm::MemoryBuffer& input, const ParseLimits& limits,
                               void (*hook)(), pid_t parent, int reportFd) {
  LimitParsingChild(limits, parent);
  if (hook != nullptr) hook();
  const int devNull = open("/dev/null", O_WRONLY);
  if (devNull >= 0) dup2(devNull, STDERR_FILENO);
  // A fatal error of the reader ends the child at once, without the exit handlers of the
  // process it copies.
  llvm::remove_fatal_error_handler();
  llvm::install_fatal_error_handler([](void*, const char*, bool) { _exit(kParseAborted); });
  // The same for running out of memory: LLVM's own allocations end the child here, and a
  // failed operator new throws (caught below) instead of calling the translation's
  // out-of-memory handler, which the child inherited.
  llvm::remove_bad_alloc_error_handler();
  llvm::install_bad_alloc_error_handler([](void*, const char*, bool) { _exit(kOutOfMemory); });
  std::set_new_handler(nullptr);
  // _exit: no destructors and no exit handlers, this process only probes. Nothing may
  // unwind out of here into the caller's code (a failed allocation under the memory
  // limit throws).
  try {
    llvm::LLVMContext context;
    context.setDiagnosticHandler(SilentDiagnostics());
    llvm::Expected<std::unique_ptr<llvm::Module>> parsed =
        llvm::parseBitcodeFile(input.getMemBufferRef(), context);
    if (parsed) _exit(0);
    const std::string text = llvm::toString(parsed.takeError());
    for (size_t done = 0; done < text.size();) {
      const ssize_t n = write(reportFd, text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  } catch (const std::bad_alloc&) {
    _exit(kOutOfMemory);
  } catch (...) {
    _exit(kParseAborted);
  }
  _exit(kReaderFailed);
}

// The processor time the child has used, in milliseconds; -1 where it cannot be read.
int64_t CpuMsOf(clockid_t clock) {
  timespec used;
  if (clock_gettime(clock, &used) != 0) return -1;
  return static_cast<int64_t>(used.tv_sec) * 1000 + used.tv_nsec / 1000000;
}

// Collects the child's report until it closes its end (it exits), ending the child once it
// has used the processor time its limit allows: the time it waits (stopped with the build,
// or on a busy machine) does not count. Returns what the child found: success, the reader's
// error, the limit that ended it, or a refusal when it ended otherwise.
std::error_code WaitForParsingChild(pid_t child, int reportFd, const ParseLimits& limits) {
  clockid_t clock;
  const bool watched = clock_getcpuclockid(child, &clock) == 0;
  std::string text;
  bool overran = false, lost = false;
  char chunk[4096];
  for (;;) {
    // The child cannot use up what it has left sooner than that on the wall clock; where
    // its time cannot be read, the kernel's bound on it (RLIMIT_CPU) ends it.
    int64_t leftMs = 1000;
    const int64_t usedMs = watched ? CpuMsOf(clock) : -1;
    if (usedMs >= 0) {
      leftMs = std::min<int64_t>(leftMs, limits.time.count() - usedMs);
      if (leftMs <= 0) {
        overran = true;
        break;
      }
    }
    pollfd report = {reportFd, POLLIN, 0};
    const int ready = poll(&report, 1, static_cast<int>(leftMs));
    if (ready < 0 && errno != EINTR) {
      lost = true;  // cannot watch the child: end it rather than wait without bound
      break;
    }
    if (ready <= 0) continue;
    const ssize_t n = read(reportFd, chunk, sizeof chunk);
    if (n > 0) {
      text.append(chunk, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  if (overran || lost) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return {errno, std::generic_category()};
  }
  if (overran || (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU))
    return ParseTimeLimitError(limits.time);
  if (lost) return TranslationError::kUnsupportedRenderScriptBitcode;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (WIFEXITED(status) && WEXITSTATUS(status) == kReaderFailed)
    return LlvmErrorCode(std::move(text));
  if (WIFEXITED(status) && WEXITSTATUS(status) == kOutOfMemory)
    return ParseMemoryLimitError(limits.memoryBytes);
  return TranslationError::kUnsupportedRenderScriptBitcode;
}

std::error_code ParseInChildProcess(const llvm::MemoryBuffer& input, const ParseLimits& limits,
                                    void (*hook)()) {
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
  const pid_t parent = getpid();
  const pid_t child = fork();
  const int forkError = errno;
  if (child == 0) {
    close(channel[0]);
    ParseInChild(input, limits, hook, parent, channel[1]);
  }
  close(channel[1]);
  if (child < 0)
    result = {forkError, std::generic_category()};
  else
    result = WaitForParsingChild(child, channel[0], limits);
  close(channel[0]);
  sigaction(SIGCHLD, &savedAction, nullptr);
  return result;
}

// An upper bound on how deep LLVM's interprocedural passes may recurse over the module:
// one level per function, parameter and return value.
uint64_t CallChainBound(const llvm::Module& module) {
  uint64_t bound = 0;
  for (const llvm::Function& function : module)
    if (!function.isDeclaration()) bound += 1 + function.arg_size();
  return bound;
}

}  // namespace

ParseLimits ParseLimits::ForInput(uint64_t inputSize) {
  // A valid module takes a few times its bitcode's size in memory and is parsed at tens of
  // megabytes a second; the floors serve every script of a sensible size.
  constexpr uint64_t kMemoryFloor = uint64_t{1} << 30;
  constexpr uint64_t kMemoryPerInputByte = 64;
  constexpr std::chrono::seconds kTimeFloor{60};
  constexpr uint64_t kInputBytesPerSecond = 256 << 10;
  const uint64_t memory =
      inputSize > std::numeric_limits<uint64_t>::max() / kMemoryPerInputByte
          ? std::numeric_limits<uint64_t>::max()
          : std::max(kMemoryFloor, inputSize * kMemoryPerInputByte);
  return {memory, kTimeFloor + std::chrono::seconds(inputSize / kInputBytesPerSecond)};
}

Compiler::Compiler(TargetID target, bool disallow64BitOperations, llvm::StringRef deviceName)
    : disallow64BitOperations_(disallow64BitOperations),
      target_(target),
      deviceName_(deviceName) {
  context_.setDiagnosticHandler(SilentDiagnostics());
}

Compiler::~Compiler() = default;

std::error_code Compiler::ReadBitcode(const llvm::MemoryBuffer& input) {
  const ParseLimits limits =
      parseLimits_ ? *parseLimits_ : ParseLimits::ForInput(input.getBufferSize());
  if (!inputProbed_)
    if (std::error_code ec = ParseInChildProcess(input, limits, parseChildHook_)) return ec;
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
  // Every later stage assumes a well-formed module. The same bytes read by an earlier
  // compiler gave the same module, which that compiler found sound.
  if (!inputProbed_ && ReportIfBroken(*module_))
    return TranslationError::kUnsupportedRenderScriptBitcode;
  return {};
}

// The stages of one translation, in the order they run. Each stage lives in its own source
// file (analyzer.cpp, transformer.cpp, optimizer.cpp) and the first failure ends the run.
std::error_code Compiler::Compile(const llvm::MemoryBuffer& input, OptLevel level) {
  if (std::error_code ec = ReadBitcode(input)) return ec;
  return Compile(level);
}

std::error_code Compiler::Compile(OptLevel level) {
  // The optimizer's passes would overflow even the translation's stack.
  if (level != OptLevel::O0 && CallChainBound(*module_) > kMaxOptimizedCallChain)
    return TranslationError::kUnsupportedRenderScriptBitcode;
  {
    Analyzer analyzer(disallow64BitOperations_, *module_);
    if (std::error_code ec = analyzer.CheckTranslationRequirements()) return ec;
  }
  if (std::error_code ec = Transform()) return ec;
  // The transformation ends by verifying the module it leaves.
  Optimizer optimizer(*module_);
  optimizer.SetVerifiedAsIs();
  return optimizer.Optimize(level);
}

std::error_code Compiler::Transform() {
  Transformer transformer(reflectionWriter_, target_, *module_, deviceName_);
  return transformer.Run();
}

}  // namespace ostrel
