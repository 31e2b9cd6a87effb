// A save's temporary file beside the file it replaces: made so that no other user can open
// it, given the old file's rights before it has a name, locked by its writer from before
// any cleanup can see it until its rename, and renamed over the file.
#pragma once

#include <limits.h>
#include <stddef.h>
#include <sys/types.h>

#include "replace/Destination.h"

namespace replace __attribute__((visibility("hidden"))) {

// Steps of a save at which a hook may run (tests stop or end a writer there, or run
// another save), each with the path it concerns.
enum class Step {
    kTemporaryMade,    // a new temporary, before its writer locks it ("" when unnamed)
    kLeftoverChecked,  // a leftover temporary, locked and checked, before it is removed
    kBeforeRename,     // the complete temporary, before it is renamed over the file
};
using StepHook = void (*)(Step step, const char* path, void* context);

// How one user names its temporaries: `lead`, the file's name (cut so that the whole fits
// the folder's limit), `infix` and 16 hexadecimal digits. A temporary takes the first free
// one of kTemporarySlots names, its slots, whose digits derive from the file's whole name
// and the slot, the same in every process. So a cleanup finds the leftovers of ended
// writers by looking those names up, without listing the folder: a save costs the same in
// a folder of 100,000 files as in an empty one. A name is made again once it is free; the
// lock of the file it names decides who may remove it (see removeLeftovers).
struct TemporaryNames {
    const char* lead;
    const char* infix;
};

// The names a file's temporaries take: so many writers of one file at once can each have
// one (a save finds no free name past that), and a cleanup looks up that many names.
constexpr unsigned kTemporarySlots = 32;

// The name of slot `slot` (below kTemporarySlots) of the temporaries of the file `leaf`,
// in a folder that takes names of `nameMax` bytes, into `out` (of `size` bytes); false
// where none fits.
bool slotName(const char* leaf, const TemporaryNames& names, unsigned long nameMax, unsigned slot, char* out,
              size_t size);

struct Hooks {
    StepHook hook = nullptr;
    void* context = nullptr;
    void run(Step step, const char* path) const {
        if (hook != nullptr) hook(step, path, context);
    }
};

// Removes the temporaries that saves of the destination left behind in its slots when
// their writer ended between naming the temporary and renaming it (killed, or past a file
// size limit): those whose lock no writer holds any more. The temporaries of a live
// writer, in this process or another, and every name of another form are left alone. It
// looks the slots' names up: the folder is not listed.
void removeLeftovers(const Destination& destination, const TemporaryNames& names, const Hooks& hooks);

// Why no temporary could be had: the folder refuses this user a new name, or the rights
// of the old file cannot be given to it (the save may go in place: `inPlace`), or the
// system lacks something (no room, no inode, no descriptor, an I/O error: the save fails).
struct TemporaryFailure {
    int error = 0;
    bool inPlace = false;
    bool taken = false;  // every named temporary made was taken by a cleanup before its lock
    char reason[160] = {};  // for the log: "no temporary file: Permission denied", ...
};

class Temporary {
public:
    Temporary() = default;
    ~Temporary();  // removes a temporary not renamed
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;

    // Makes the temporary in the destination's folder, open for writing. Where the
    // destination exists, its group, mode, ACL and extended attributes are given to the
    // temporary first; a new file gets `newFileMode` as a file created now would (the
    // process's mask or the folder's default ACL applied). With `nameAtCommit`, a
    // temporary the folder takes without a name keeps none until commit() links it just
    // before its rename: one held long (while other work is done) leaves no name behind
    // in a folder that stops taking names meanwhile. False with `failure`.
    bool make(const Destination& destination, const TemporaryNames& names, unsigned newFileMode, const Hooks& hooks,
              TemporaryFailure* failure, bool nameAtCommit = false);

    int fd() const { return fd_; }
    bool made() const { return fd_ >= 0; }
    // "folder/name" of the temporary; "" where that does not fit PATH_MAX (no step needs
    // it: each is relative to the folder).
    const char* path() const { return path_; }

    // Its name in the destination's folder.
    const char* name() const { return name_; }

    // Closes the temporary (the close checked), names it where it has no name yet (not in
    // a folder that has become append-only: EPERM, as its rename would give), and
    // renames it over the destination; its lock is held until discard(). A temporary made
    // with `nameAtCommit` for a destination that did not exist needs no name of its own:
    // it is linked under the destination's name, unless another file has taken that name
    // since (which is then replaced as an existing one). 0, or the error:
    // the destination is as it was, and the temporary is still there (discard() removes
    // it). In a folder that others can write, another file can take the temporary's name
    // before the rename: the rename is then not made (the destination stays as it was),
    // or, where it was made already, the destination holds that other file; either way
    // the error is kNameTaken, and the name is left to that file.
    int commit(const Destination& destination, const Hooks& hooks);
    // Removes the temporary where its name is still this file, and closes it.
    void discard();

private:
    bool makeUnnamed(const Destination& destination, const TemporaryNames& names, unsigned mode, bool replaces,
                     const Hooks& hooks, TemporaryFailure* failure);
    bool makeNamed(const Destination& destination, const TemporaryNames& names, unsigned mode, bool replaces,
                   const Hooks& hooks, TemporaryFailure* failure);
    bool linkUnder(const Destination& destination, const TemporaryNames& names);
    // Puts the name of slot `slot` into name_ (and path_); false where it does not fit
    // beside the file.
    bool nameSlot(const Destination& destination, const TemporaryNames& names, unsigned slot);
    // What hooks are told of the temporary: its path, or its name where the path does not fit.
    const char* hookText() const { return path_[0] != '\0' ? path_ : name_; }
    // Whether `name` of `folder` is this temporary.
    bool isNamed(int folder, const char* name) const;
    // Whether the destination's name holds the file the rename was to put there, `mine`.
    static bool landed(const Destination& destination, const struct stat& mine);

    int fd_ = -1;
    int folder_ = -1;     // the destination's, not owned
    bool named_ = false;  // name_ is this temporary's
    bool nameLater_ = false;  // unnamed until commit(), which names it with names_
    struct stat made_ = {};   // its status when made: which file it is
    TemporaryNames names_ = {};
    char name_[NAME_MAX + 1] = {};
    char path_[PATH_MAX] = {};
};

}  // namespace replace
