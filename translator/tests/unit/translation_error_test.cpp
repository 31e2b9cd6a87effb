/*
 * Tests the translation error category: its name, the text for each code and the fallback for
 * codes outside the table. It also checks that a TranslationError converts to a std::error_code
 * carrying that category, and that LLVM errors become codes of the LLVM error category that keep
 * their message. The death tests check that the installed fatal-error and out-of-memory handlers
 * end the process with status 1 and a fixed report on stderr. Each death-test block runs in a
 * child process, so handlers installed there do not affect the other tests.
 */
#include "translation_error.h"

#include <gtest/gtest.h>

#include <new>

#include <llvm/Support/Error.h>
#include <llvm/Support/ErrorHandling.h>

namespace ostrel {
namespace {

TEST(TranslationErrorTest, CategoryTexts) {
  const std::error_category& category = translation_error_category();
  EXPECT_STREQ(category.name(), "translation");
  const char* const expected[] = {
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
  // Codes 0 to 36 index the table in order, so a new code needs its text at the matching position
  // and a raised bound.
  for (int code = 0; code < 37; ++code) EXPECT_EQ(category.message(code), expected[code]) << code;
  // 37 is one past the last code; negative and large values get the same fallback text.
  for (int code : {37, -1, 1000}) EXPECT_EQ(category.message(code), "unknown renderscript translation error");
}

TEST(TranslationErrorTest, CodesTravelWithTheirCategory) {
  const std::error_code missingKernel = TranslationError::kMissingKernel;
  // 27 matches the position of "missing kernel" in the table above.
  EXPECT_EQ(missingKernel.value(), 27);
  EXPECT_EQ(&missingKernel.category(), &translation_error_category());
  EXPECT_EQ(missingKernel.message(), "missing kernel");
  // Success is the default code, of the system category.
  const std::error_code success;
  EXPECT_FALSE(success);
  EXPECT_EQ(&success.category(), &std::system_category());
}

TEST(TranslationErrorTest, LlvmErrorsKeepTheirText) {
  // The two errors differ in both errc and text, so matching messages show the text comes from
  // each error itself.
  const std::error_code first = ErrorToCode(llvm::createStringError(
      std::errc::illegal_byte_sequence, "Invalid bitcode signature"));
  const std::error_code second = ErrorToCode(llvm::createStringError(
      std::errc::invalid_argument, "Invalid record"));
  EXPECT_TRUE(first);
  EXPECT_EQ(&first.category(), &llvm_error_category());
  EXPECT_EQ(first.message(), "Invalid bitcode signature");
  EXPECT_EQ(second.message(), "Invalid record");
  // A success error converts to a zero code, which tests false.
  EXPECT_FALSE(ErrorToCode(llvm::Error::success()));
}

TEST(TranslationErrorDeathTest, LlvmFatalErrorsEndLikeAFailedTranslation) {
  // The handler wraps LLVM's message in a "FATAL ERROR: " prefix and a " stops the compilation."
  // suffix; the anchors require that nothing else reaches stderr.
  EXPECT_EXIT(
      {
        InstallFatalErrorHandler();
        llvm::report_fatal_error("Broken module found, compilation aborted!");
      },
      ::testing::ExitedWithCode(1),
      "^FATAL ERROR: Broken module found, compilation aborted! stops the compilation\\.\n$");
}

// Both ways an allocation can fail: LLVM's own allocations report it to LLVM's handler,
// operator new calls the new-handler. Either ends the process as a refused input.
TEST(TranslationErrorDeathTest, RunningOutOfMemoryIsARefusal) {
  // The out-of-memory report has two lines: a generic notice, then the refusal worded with the
  // text of code 10.
  const char* const report =
      "^FATAL ERROR: out of memory\nFATAL ERROR: unsupported renderscript bitcode stops the "
      "compilation\\.\n$";
  EXPECT_EXIT(
      {
        InstallOutOfMemoryHandler();
        llvm::report_bad_alloc_error("Allocation failed");
      },
      ::testing::ExitedWithCode(1), report);
  // Calling the handler that InstallOutOfMemoryHandler set stands for a failing operator new
  // without exhausting memory; the same report is expected.
  EXPECT_EXIT(
      {
        InstallOutOfMemoryHandler();
        std::get_new_handler()();
      },
      ::testing::ExitedWithCode(1), report);
}

}  // namespace
}  // namespace ostrel
