// The output files of one run, written only once every translation of the run succeeded.
#ifndef OSTREL_OUTPUT_FILES_H
#define OSTREL_OUTPUT_FILES_H

#include <signal.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <llvm/ADT/ArrayRef.h>
#include <llvm/ADT/StringRef.h>

#include "replace/Replacement.h"

namespace ostrel {

// Whether the outputs `a` and `b` ("-" is standard output) are one file: both lead to the
// same existing file (by device and inode, through links and /dev/stdout alike), or to the
// same new name in the same folder. The null device is no file of that kind: it may take
// both outputs.
bool NameSameFile(const std::string& a, const std::string& b);

// Holds back the signals that interrupt a run (SIGHUP, SIGINT, SIGTERM) on the calling
// thread while it lives: one that comes meanwhile is delivered as it ends. OutputFiles
// holds them from the moment a temporary, or a file the run creates, has a name until it is
// renamed, removed or on LLVM's list of files removed on a signal, so that a signal at any
// moment of a run leaves none of them. That serves only where the signals cannot reach
// another thread meanwhile: ostrel's main thread, which only waits for the thread that
// translates and writes, holds them back for good.
class __attribute__((visibility("hidden"))) InterruptsHeld {
 public:
  InterruptsHeld();
  ~InterruptsHeld();
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;

 private:
  sigset_t saved_;
};
// Lets them through on the calling thread, which inherited from its creator that they
// are held back.
void LetInterruptsThrough();

// Each output is staged as soon as its translation is done, and its destination is
// written only by Commit: a run that fails leaves no new file and no temporary behind,
// and every existing output as it was, but where it says otherwise.
//
// How an output is written is decided as the libraries' saves decide it
// (replace::Replacement): a new file, and an existing regular file that a rename can
// replace without loss, is staged in a temporary file beside it (the file a symbolic link
// leads to, for a link; the kernel follows the links, and a link it refuses to follow is
// an error), which Commit names and renames over it: the file is replaced whole or not at
// all. A new file's temporary, made without a name, needs none of its own: Commit links it
// under the output's name, whole (where another file has taken that name meanwhile, it is
// replaced as an existing file would be). The temporary gets the old file's group, ACL,
// extended attributes and mode before it has a name. Where no temporary can be had for
// want of room, inodes or descriptors, the run fails.
//
// Everything else is written in place by Commit, before any rename (writing may still
// fail, renaming hardly does): standard output ("-"), special files (/dev/null, a FIFO),
// names that stand for an open file (/dev/stdout, /dev/fd/N, /proc/self/fd/N), another
// user's file, a file with more than one link, a bind-mounted file, a file whose rights
// the temporary cannot be given, a file in a folder that takes no new files or no
// renames (no write permission, an append-only or immutable folder). A new file is
// created in place where its folder is append-only or no temporary's name fits beside it.
// Another user's file or FIFO in a sticky folder that others may write is refused where
// the kernel would refuse to create it (fs.protected_regular, fs.protected_fifos). Room
// for every regular file written in place (a new one created in place among them) is
// taken before the first of them is written, without changing any of them (nor reading
// their lengths, which are another writer's business until the run's turn), so that a full
// disk stops the run with every output as it was; should the run fail before writing one,
// its room is given back within its turn, or, where another program holds the turn then,
// left past the file's end until the file's next cut: a failed run leaves every output it
// did not write as its last writer left it. A rename that the folder refuses at Commit
// (EACCES, EPERM: a folder no longer writable, or append-only since) writes the output in
// place only into the file found when it was staged, its room taken first (a new output
// whose link the folder refuses fails the run); a temporary to be named in a folder that
// has become append-only is not named there, where it could be neither renamed nor
// removed. Any other failed step of the rename (an I/O error, no room to link the
// temporary, a failed close of it, a file mounted over the name) fails the run with the
// output as it was. An existing file
// written in place is never removed: should its write fail midway, it stays partly
// written (failedPartly()).
//
// An existing file written in place takes turns with its other writers (this program's
// other runs, the libraries' saves, any program holding a lock on it): its lock is taken
// just before its own write and held until that write ends, never while the run
// translates or writes another output, so that no two runs wait for each other. The
// turn is waited for at most 3 s; past that the run fails, the output as it was and named
// as in use, and so does a run whose output's name holds another file after the wait.
//
// Nothing is synced, as a compiler's outputs are not, but a new file created in place,
// which is synced before it is named: a power cut soon after a run may leave an output
// replaced through a temporary empty or partly written, and one written in place any mix
// of old and new blocks.
class __attribute__((visibility("hidden"))) OutputFiles {
 public:
  OutputFiles();
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;
  // Removes the temporary files of outputs not committed.
  ~OutputFiles();

  // Stages the output `name`: the bytes of `pieces`, one after the other. Fails when the
  // destination cannot be written (a missing or unsearchable folder, a folder, a socket, a
  // file without write permission, a link loop, a link the kernel refuses to follow), when
  // no temporary can be made for it, or when writing the temporary fails; failedName()
  // then names the output, and nothing staged so far is left.
  std::error_code Stage(const std::string& name, llvm::ArrayRef<llvm::StringRef> pieces);

  // Writes every staged output to its destination: Reserve, WriteInPlace and Rename for
  // each in turn. On a failure the outputs not yet written are dropped (the room they
  // reserved given back), files created by the run are removed, failedName() names the
  // output that failed and changedOutputs() those written before it.
  std::error_code Commit();

  // The output whose staging or writing failed last; empty when none did.
  const std::string& failedName() const { return failedName_; }
  // Whether that output is a file left partly written: one that could be written only in
  // place, and whose write failed midway.
  bool failedPartly() const { return failedPartly_; }
  // The outputs that a failed Commit wrote, whole, before the failure.
  const std::vector<std::string>& changedOutputs() const { return changed_; }

 private:
  enum class Way {
    kReplace,    // a temporary, renamed over the destination by Commit
    kInPlace,    // written through the save's writer in place
    kOpenLater,  // opened by Commit: a FIFO without a reader yet (Commit waits for one)
    kCreate,     // a new file, created by Commit
  };
  struct Staged {
    Staged();
    std::string name;  // as given
    Way way = Way::kInPlace;
    // The destination found, the way decided for it, its temporary and its writer.
    replace::Replacement save;
    bool regular = false;          // a regular file this run rewrites: cut to length
    bool written = false;          // Commit wrote it
    bool created = false;          // kCreate: the file was made by this run, as
    dev_t device = 0;              // `device` and `inode`
    ino_t inode = 0;
    bool partly = false;           // a failed write changed the file
    std::string bytes;             // the output, until a temporary holds it
  };

  std::error_code StageFile(Staged& staged);
  // A special file or a name that stands for an open file, opened as the write will be.
  std::error_code StageAsItIs(Staged& staged);
  std::error_code StageInTemporary(Staged& staged);
  std::error_code OpenInPlace(Staged& staged);
  // The steps of Commit, each for one output.
  std::error_code Reserve(Staged& staged);
  // Creates a new output's file, unnamed where the folder allows.
  std::error_code Create(Staged& staged);
  std::error_code WriteInPlace(Staged& staged);
  std::error_code Rename(Staged& staged);
  void GiveBack(Staged& staged);
  // Drops every staged output after `failed` failed with `ec`, and returns `ec`.
  std::error_code Fail(Staged& failed, std::error_code ec);
  // Removes the output's temporary, and the file it created unless `keep`; closes its
  // file. Returns whether a file created by the run is left.
  bool Discard(Staged& staged, bool keep = false);

  std::vector<std::unique_ptr<Staged>> staged_;
  std::string failedName_;
  bool failedPartly_ = false;
  std::vector<std::string> changed_;
};

}  // namespace ostrel

#endif  // OSTREL_OUTPUT_FILES_H
