// The output files of one run, written only once every translation of the run succeeded.
#ifndef OSTREL_OUTPUT_FILES_H
#define OSTREL_OUTPUT_FILES_H

#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <llvm/ADT/ArrayRef.h>
#include <llvm/ADT/StringRef.h>
#include <llvm/Support/FileSystem.h>

namespace ostrel {

// Each output is staged as soon as its translation is done, and its destination is written
// only by Commit: a run that fails leaves none of its outputs behind and every existing file
// as it was. A file (new, or an existing regular one, also behind a symbolic link) is staged
// in a temporary file beside it, which Commit renames over it with the mode of the file it
// replaces. Standard output ("-") and existing special files (/dev/null, a pipe) cannot be
// replaced: their bytes wait in memory and Commit writes them, before any rename, so that a
// failure there still leaves no file behind. The same holds for an existing file in a
// folder that takes no new files, which Commit then rewrites in place.
class OutputFiles {
 public:
  OutputFiles() = default;
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;
  // Removes the temporary files of outputs not committed.
  ~OutputFiles();

  // Stages the output `name`: the bytes of `pieces`, one after the other. Fails when the
  // destination cannot be written (a missing folder, a folder, a file without write
  // permission) or when writing the bytes fails; failedName() then names the output.
  std::error_code Stage(const std::string& name, llvm::ArrayRef<llvm::StringRef> pieces);

  // Writes every staged output to its destination, in the order staged. On a failure the
  // outputs not yet written are dropped and failedName() names the one that failed.
  std::error_code Commit();

  // The output whose staging or writing failed last; empty when none did.
  const std::string& failedName() const { return failedName_; }

 private:
  struct Staged {
    std::string name;         // as given
    std::string destination;  // the file the temporary replaces (links resolved)
    std::string temporary;    // empty when the bytes wait in memory
    std::string bytes;
  };

  // `mode`: the permissions to give the file; none for a new file, which gets the
  // default ones (read and write for all, less the process's mask).
  std::error_code StageInTemporary(Staged& staged, std::optional<llvm::sys::fs::perms> mode,
                                   llvm::ArrayRef<llvm::StringRef> pieces);
  std::error_code Fail(const std::string& name, std::error_code ec);
  void Discard();

  std::vector<Staged> staged_;
  std::string failedName_;
};

}  // namespace ostrel

#endif  // OSTREL_OUTPUT_FILES_H
