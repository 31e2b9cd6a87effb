// The output files of one run, written only once every translation of the run succeeded.
#ifndef OSTREL_OUTPUT_FILES_H
#define OSTREL_OUTPUT_FILES_H

#include <sys/stat.h>

#include <string>
#include <system_error>
#include <vector>

#include <llvm/ADT/ArrayRef.h>
#include <llvm/ADT/StringRef.h>

namespace ostrel {

// Whether the outputs `a` and `b` ("-" is standard output) are one file: both lead to the
// same existing file (by device and inode, through links and /dev/stdout alike), or to the
// same new name in the same folder. The null device is no file of that kind: it may take
// both outputs.
bool NameSameFile(const std::string& a, const std::string& b);

// Each output is staged as soon as its translation is done, and its destination is
// written only by Commit: a run that fails leaves no new file and no temporary behind.
//
// A new file, and an existing regular file that a rename can replace without loss, is
// staged in a temporary file beside it (the file a symbolic link leads to, for a link),
// which Commit renames over it: the file is replaced whole or not at all. The temporary
// takes the old file's owner, group and mode.
//
// Everything else is written in place by Commit, before any rename (writing may still
// fail, renaming hardly does): standard output ("-"), special files (/dev/null, a FIFO),
// names that stand for an open file (/dev/stdout, /dev/fd/N, /proc/self/fd/N), a file with
// more than one link, a file whose owner or group the temporary cannot take, a file in a
// folder that takes no new files or no renames (no write permission, a sticky folder, an
// append-only or immutable folder), a bind-mounted file, and a file whose temporary could
// not be made or renamed. A new file goes in place too where no temporary can be made
// beside it, and a dangling link is written through, which creates the file it names. An
// existing file written in place is never removed: should the write fail midway, it stays
// partly written (failedPartly()).
class OutputFiles {
 public:
  OutputFiles() = default;
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;
  // Removes the temporary files of outputs not committed.
  ~OutputFiles();

  // Stages the output `name`: the bytes of `pieces`, one after the other. Fails when the
  // destination cannot be written (a missing or unsearchable folder, a folder, a socket, a
  // file without write permission, a link loop) or when writing the temporary fails;
  // failedName() then names the output, and nothing staged so far is left.
  std::error_code Stage(const std::string& name, llvm::ArrayRef<llvm::StringRef> pieces);

  // Writes every staged output to its destination. On a failure the outputs not yet
  // written are dropped, files created by the run are removed, and failedName() names the
  // output that failed.
  std::error_code Commit();

  // The output whose staging or writing failed last; empty when none did.
  const std::string& failedName() const { return failedName_; }
  // Whether that output is a file left partly written: one that could be written only in
  // place, and whose write failed midway.
  bool failedPartly() const { return failedPartly_; }

 private:
  enum class Way {
    kReplace,    // a temporary, renamed over `destination` by Commit
    kInPlace,    // written through `fd`
    kOpenLater,  // opened by Commit: a FIFO without a reader yet (Commit waits for one),
               // or a file that no rename could replace
    kCreate,     // a new file, created by Commit (through the dangling link `name`)
  };
  struct Staged {
    std::string name;         // as given
    Way way = Way::kInPlace;
    std::string destination;  // kReplace: the name the temporary takes; kCreate: the
                              // name of the file created
    std::string temporary;    // kReplace: the temporary file
    int fd = -1;              // open on the destination (an existing one)
    bool ownsFd = false;      // false for standard output
    bool regular = false;     // `fd` is a regular file this run rewrites: cut to length
    bool created = false;     // kCreate: the file was made by this run, as
    dev_t device = 0;         // `device` and `inode`
    ino_t inode = 0;
    bool partly = false;      // a failed write changed the file
    std::string bytes;        // the output, until a temporary holds it
  };

  std::error_code StageFile(Staged& staged);
  std::error_code StageNewFile(Staged& staged);
  // Writes the bytes into a new temporary beside `destination` (with the owner, group
  // and mode of `old`, the file it is to replace, when there is one). `made` tells
  // whether the temporary was made: when it was not, the error says why, and the output
  // may still be written in place; when it was, an error is a failure to write it.
  std::error_code StageInTemporary(Staged& staged, const std::string& destination,
                                   const struct stat* old, bool& made);
  std::error_code WriteInPlace(Staged& staged);
  // Drops every staged output after `failed` failed with `ec`, and returns `ec`.
  std::error_code Fail(Staged& failed, std::error_code ec);
  // Removes the output's temporary, and the file it created unless `keep`; closes its
  // file. Returns whether a file created by the run is left.
  bool Discard(Staged& staged, bool keep = false);

  std::vector<Staged> staged_;
  std::string failedName_;
  bool failedPartly_ = false;
};

}  // namespace ostrel

#endif  // OSTREL_OUTPUT_FILES_H
