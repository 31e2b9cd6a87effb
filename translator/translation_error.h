// Error codes of a translation.
//
// Every stage of a translation returns a std::error_code: value 0 in the system category
// for success, one of the codes below in the "translation" category for the translator's
// own refusals, and the codes of other categories (file system, generic, "llvm") unchanged.
#ifndef OSTREL_TRANSLATION_ERROR_H
#define OSTREL_TRANSLATION_ERROR_H

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

namespace llvm {
class DiagnosticHandler;
class Error;
}

namespace ostrel {

// Codes 1 to 36; 0 is success, which travels as a default (system category) error code.
enum class TranslationError : int {
  kUnspecified = 1,
  kUnsupportedAddressSpaceUsage = 2,
  kUnsupportedAntutuRSFeatures = 3,
  kUnsupportedExternalFunction = 4,
  kUnsupportedFunctionAttribute = 5,
  kUnsupportedInstruction = 6,
  kUnsupportedLinkageType = 7,
  kUnsupportedParameterAttribute = 8,
  kUnsupportedPointerTypeGlobalVariable = 9,
  kUnsupportedRenderScriptBitcode = 10,
  kUnsupportedRenderScriptType = 11,
  kUnsupportedVisibility = 12,
  kAmbiguousOldKernelSignature = 13,
  kAmbiguousRSAllocationDeclaration = 14,
  kAmbiguousRSSamplerDeclaration = 15,
  kDisallowed64BitOperation = 16,
  kMissingRSAllocationBitcast = 17,
  kMissingRSSamplerBitcast = 18,
  kFailedToLinkHelperFunctions = 19,
  kFailedToRemoveUnsupportedAttributes = 20,
  kFailedToReplaceRSAllocation = 21,
  kFailedToTransformRSFunction = 22,
  kFailedToTransformRSMetadata = 23,
  kFailedToUpdateFunctionInfo = 24,
  kGlobalVariableWithoutName = 25,
  kKernelUsedByOtherFunctions = 26,
  kMissingKernel = 27,
  kMissingExportForeachMetadata = 28,
  kMissingExportForeachNameMetadata = 29,
  kMissingExportFuncMetadata = 30,
  kMissingExportTypeMetadata = 31,
  kMissingExportVarMetadata = 32,
  kMissingObjectSlotsMetadata = 33,
  kMissingRenderScriptFunction = 34,
  kMissingRenderScriptType = 35,
  kMissingRenderScriptVariable = 36,
};

// The one "translation" category object.
const std::error_category& translation_error_category();

std::error_code make_error_code(TranslationError e);

// Carries an LLVM library error (a bitcode reader's, for example) as an error code of the
// "llvm" category whose message is the error's own text. The text is kept for the rest of
// the process.
std::error_code ErrorToCode(llvm::Error error);
// The same for an error known only by its text.
std::error_code LlvmErrorCode(std::string text);
const std::error_category& llvm_error_category();

// A limit of the child process in which the input is parsed first (ParseLimits) that ended
// the parse, as an error code whose message names the limit, not the input: "the time
// limit of the input's parse (61 s of processor time)", "the memory limit of the input's
// parse (1024 MiB)".
std::error_code ParseTimeLimitError(std::chrono::milliseconds limit);
std::error_code ParseMemoryLimitError(uint64_t bytes);

// A diagnostic handler that drops every diagnostic. LLVM's default handling prints them and
// ends the process on errors; with this one, the stage that raised them (reading bitcode,
// linking a helper module) reports its failure through its error code.
std::unique_ptr<llvm::DiagnosticHandler> SilentDiagnostics();

// Makes LLVM's fatal errors end the process like any other failed translation:
// "FATAL ERROR: <reason> stops the compilation." and exit status 1.
void InstallFatalErrorHandler();

// Makes running out of memory anywhere (operator new, LLVM's own allocations) a refusal of
// the input: "FATAL ERROR: out of memory", then the code-10 line, and exit status 1. The
// handler allocates nothing and ends the process at once, without unwinding.
void InstallOutOfMemoryHandler();
// What that handler does; for a std::bad_alloc caught at the top of a translation.
[[noreturn]] void ExitOutOfMemory();

}  // namespace ostrel

namespace std {
template <>
struct is_error_code_enum<ostrel::TranslationError> : true_type {};
}  // namespace std

#endif  // OSTREL_TRANSLATION_ERROR_H
