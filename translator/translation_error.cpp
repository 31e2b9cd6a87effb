/*
 * Gives each kind of translation failure an error code and a message, and ends the process on
 * fatal LLVM errors and exhausted memory. Translator codes index a fixed message table. Converted
 * LLVM errors keep their text in a growing shared list, and the code is a 1-based position in it.
 * Parse limits store the limit itself as the code value, so the category can rebuild the message.
 * InstallOutOfMemoryHandler must run first, because it composes the out-of-memory report that
 * ExitOutOfMemory later writes without allocating.
 */
#include "translation_error.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <mutex>
#include <new>
#include <string>

#include <llvm/IR/DiagnosticHandler.h>
#include <llvm/IR/DiagnosticInfo.h>
#include <llvm/Support/Error.h>
#include <llvm/Support/ErrorHandling.h>
#include <llvm/Support/Signals.h>
#include <llvm/Support/raw_ostream.h>

namespace ostrel {
namespace {

// Indexed by code value; entry 0 covers the success value 0.
constexpr const char* kMessages[] = {
    "success",
    "unspecified error",
    "unsupported address space usage",
    "unsupported antutu rs features",
    "unsupported external function",
    "unsupported function attribute",
    "unsupported instruction",
    "unsupported linkage type",
    "unsupported parameter attribute",
    "unsupported pointer type global variable",
    "unsupported renderscript bitcode",
    "unsupported renderscript type",
    "unsupported visibility",
    "ambiguous old kernel signature",
    "ambiguous rs_allocation struct declaration",
    "ambiguous rs_sampler struct declaration",
    "disallowed 64bit operation",
    "fail to find rs_allocation bitcast",
    "fail to find rs_sampler bitcast",
    "fail to link helper funtions",
    "fail to remove unsupported attributes",
    "fail to replace rs_allocation with cl_image",
    "fail to transform rs function",
    "fail to transform rs metadata",
    "fail to update transformed function information",
    "global variable without name",
    "kernel used by other functions",
    "missing kernel",
    "missing #rs_export_foreach_metadata",
    "missing #rs_export_foreach_name_metadata",
    "missing #rs_export_func_metadata",
    "missing #rs_export_type_metadata",
    "missing #rs_export_var_metadata",
    "missing #rs_object_slots_metadata",
    "missing renderscript function",
    "missing renderscript type",
    "missing renderscript variable",
};
constexpr int kMessageCount = static_cast<int>(sizeof(kMessages) / sizeof(kMessages[0]));
// With the last code at 36, the table must hold exactly 37 texts, so adding a code without its
// text fails to compile.
static_assert(kMessageCount == static_cast<int>(TranslationError::kMissingRenderScriptVariable) + 1,
              "one message per code");

class TranslationErrorCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "translation"; }
  std::string message(int code) const override {
    // Negative values, or values past the table such as 37, fall back to this text instead of
    // reading out of bounds.
    if (code < 0 || code >= kMessageCount) return "unknown renderscript translation error";
    return kMessages[code];
  }
};

// Texts of converted LLVM errors; a code is its text's index plus one. A deque keeps
// earlier texts in place while later ones are added.
class LlvmErrorCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "llvm"; }
  std::string message(int code) const override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Code 0, the default value, and any value above the number of kept texts get the fallback.
    if (code < 1 || static_cast<size_t>(code) > texts_.size()) return "unknown llvm error";
    return texts_[code - 1];
  }
  // Every call appends, even for a repeated text, and returns the new size. The first text gets
  // code 1, so a kept error is never confused with the success value 0.
  int Keep(std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    texts_.push_back(std::move(text));
    return static_cast<int>(texts_.size());
  }

 private:
  // Mutable so that the const message() can lock it.
  mutable std::mutex mutex_;
  std::deque<std::string> texts_;
};

// A function-local static, so it is built once on first use, even when several threads call at the
// same time.
LlvmErrorCategory& LlvmCategory() {
  static LlvmErrorCategory category;
  return category;
}

// The limits of the parse in a child process; a code is the limit, in milliseconds of
// processor time or in MiB.
class ParseLimitCategory final : public std::error_category {
 public:
  explicit ParseLimitCategory(bool time) : time_(time) {}
  const char* name() const noexcept override { return time_ ? "parse time limit" : "parse memory limit"; }
  std::string message(int limit) const override {
    if (!time_) return "the memory limit of the input's parse (" + std::to_string(limit) + " MiB)";
    char seconds[32];
    // %g drops trailing zeros: 61000 ms gives "61" and 1500 ms gives "1.5".
    std::snprintf(seconds, sizeof seconds, "%g", limit / 1000.0);
    return std::string("the time limit of the input's parse (") + seconds + " s of processor time)";
  }

 private:
  bool time_;
};

// Values above INT_MAX become INT_MAX instead of wrapping to a negative code.
int ClampedToInt(uint64_t value) {
  return static_cast<int>(std::min<uint64_t>(value, std::numeric_limits<int>::max()));
}

// Prints LLVM's reason, then runs the handlers that delete partly written outputs, and exits with
// status 1.
void OnFatalError(void*, const char* reason, bool) {
  llvm::errs() << "FATAL ERROR: " << reason << " stops the compilation.\n";
  llvm::errs().flush();
  llvm::sys::RunInterruptHandlers();  // removes output files still being written
  std::exit(1);
}

// The out-of-memory report, composed while memory is still there.
std::string& OutOfMemoryReport() {
  static std::string report;
  return report;
}

// Ignores the reason so that nothing is formatted or allocated while memory is exhausted.
void OnBadAlloc(void*, const char*, bool) { ExitOutOfMemory(); }

}  // namespace

const std::error_category& translation_error_category() {
  static TranslationErrorCategory category;
  return category;
}

std::error_code make_error_code(TranslationError e) {
  return {static_cast<int>(e), translation_error_category()};
}

const std::error_category& llvm_error_category() { return LlvmCategory(); }

std::error_code ErrorToCode(llvm::Error error) {
  // A success value becomes a default, value-0 code.
  if (!error) return {};
  // toString consumes the error, which marks it as handled.
  return LlvmErrorCode(llvm::toString(std::move(error)));
}

std::error_code LlvmErrorCode(std::string text) {
  return {LlvmCategory().Keep(std::move(text)), LlvmCategory()};
}

std::error_code ParseTimeLimitError(std::chrono::milliseconds limit) {
  static const ParseLimitCategory category(true);
  // A negative duration is stored as 0.
  return {ClampedToInt(static_cast<uint64_t>(std::max<int64_t>(limit.count(), 0))), category};
}

std::error_code ParseMemoryLimitError(uint64_t bytes) {
  static const ParseLimitCategory category(false);
  // Rounds down to whole MiB, so 1536 MiB plus one byte reports 1536.
  return {ClampedToInt(bytes >> 20), category};
}

std::unique_ptr<llvm::DiagnosticHandler> SilentDiagnostics() {
  class Silent final : public llvm::DiagnosticHandler {
   public:
    // Returning true tells LLVM the diagnostic was handled, so it neither prints it nor stops the
    // process.
    bool handleDiagnostics(const llvm::DiagnosticInfo&) override { return true; }
  };
  return std::make_unique<Silent>();
}

void InstallFatalErrorHandler() { llvm::install_fatal_error_handler(OnFatalError, nullptr); }

void InstallOutOfMemoryHandler() {
  // Converts through make_error_code, which the is_error_code_enum specialization enables.
  const std::error_code refused = TranslationError::kUnsupportedRenderScriptBitcode;
  // Built now because building a message after memory runs out could itself fail.
  OutOfMemoryReport() = "FATAL ERROR: out of memory\nFATAL ERROR: " + refused.message() +
                        " stops the compilation.\n";
  llvm::install_bad_alloc_error_handler(OnBadAlloc, nullptr);
  // operator new calls this on failure, and it never returns, so no std::bad_alloc reaches the
  // code.
  std::set_new_handler(ExitOutOfMemory);
}

void ExitOutOfMemory() {
  const std::string& report = OutOfMemoryReport();
  // write may write only part of the report, so the loop continues from where it stopped. It gives
  // up on an error or a zero-byte write.
  for (size_t done = 0; done < report.size();) {
    const ssize_t n = write(STDERR_FILENO, report.data() + done, report.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  llvm::sys::RunInterruptHandlers();  // removes output files still being written
  // _exit skips destructors and atexit handlers, which might allocate.
  _exit(1);
}

}  // namespace ostrel
