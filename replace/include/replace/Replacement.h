// One save of a whole file: the component that ostrel, libvistrel and libvelmormag each
// compile in, so that all three replace a file the same way.
//
// The file is replaced through a temporary file beside it, renamed over it: readers see
// the old bytes or the new, never a mix, and a writer killed at any step leaves the file
// whole. What a power cut can leave depends on the syncs the settings ask for: with the
// data synced before the rename and the folder after it, the old file or the new; without,
// the new name may hold an empty or partly written file after a cut. The temporary is owner-only when made and gets the old file's group, ACL,
// extended attributes and mode before it has a name; a new file gets the mode it would
// have been created with. The file is written in place only where a replace cannot keep
// it: another user's file, a file with several links, a bind-mounted file, a folder that
// refuses this user a new name or takes no rename (append-only), rights the temporary
// cannot be given. Anything else that stops a temporary (no room, no inode, no
// descriptor, an I/O error) fails the save and leaves the file whole. A new file in a
// folder that takes no rename is written unnamed and linked under its name when whole;
// only where the file system has no unnamed files is it created under its name and
// written there.
#pragma once

#include <stddef.h>

#include "replace/Destination.h"
#include "replace/InPlaceWrite.h"
#include "replace/Temporary.h"

namespace replace __attribute__((visibility("hidden"))) {

struct Settings {
    Settings() = default;
    // A library's saves: synced before the rename, links followed or not, the folder
    // synced after or not, hooks at the steps.
    Settings(TemporaryNames names, unsigned newFileMode, bool followLinks, bool syncFolder, StepHook hook)
        : names(names), newFileMode(newFileMode), followLinks(followLinks), syncFolder(syncFolder) {
        hooks.hook = hook;
    }

    TemporaryNames names;
    // The mode a new file is created with, before the process's mask.
    unsigned newFileMode = 0666;
    // Links at the path are followed (the file they lead to is written, the links stay);
    // else a link at the path is replaced by the file.
    bool followLinks = true;
    // fsync the file before its rename (or after an in-place write), and the folder after.
    bool syncData = true;
    bool syncFolder = true;
    // The temporary gets its name only when it is renamed (see Temporary::make).
    bool nameAtCommit = false;
    // The most an in-place write waits for its turn (see InPlaceWrite::takeTurn).
    int turnWaitMs = 3000;
    Hooks hooks;
};

// Whether this process may write the file `leaf` of `folder` as it stands, asked of the
// kernel for the effective ids, capabilities, ACLs, a read-only mount and the security
// module, without opening it (an open for writing shows watchers a write and breaks
// leases). Where the C library refuses the question (the device's takes no flags:
// EINVAL), the file is opened for writing and closed, without waiting, and another
// process's lease met there (EWOULDBLOCK) counts as allowed. 0 or the error.
int checkWrite(int folder, const char* leaf);

enum class Way {
    kReplace,  // temporary() is made, with the old file's rights: write it, then commit()
    kInPlace,  // the file is to be written over itself (a new one created unnamed): reason() says why
    kRefused,  // the process may not write the file: error(), and reason() naming the file
    kFailed,   // the save cannot be made: error(), and reason() where there is one
};

class Replacement {
public:
    explicit Replacement(const Settings& settings) : settings_(settings) {}

    // Finds the file `path` names and decides how to save it; for kReplace the
    // temporary is made. Every later step is relative to the folder found here. A file
    // that leaves the name while the save decides (another saver's rename) is looked for
    // again, a few times.
    Way prepare(const char* path);
    Way way() const { return way_; }

    // Saves `size` bytes the way prepare() chose: into the temporary, synced and renamed
    // over the file (the folder synced after), or over the file itself (a new file made
    // unnamed and linked under its name once whole). 0 or the error. A save whose
    // temporary the rename put under the name is not reported failed, whatever follows
    // (the folder's sync); but where the name holds another user's file after the rename
    // (one that took the temporary's name before it, and was renamed in its stead), the
    // save did not land and fails with kNameTaken.
    int save(const void* data, size_t size);
    // For kInPlace: opens the file (creates a new one) before save() writes it, for a
    // caller that tells only of writes that can start. 0 or the error.
    int openInPlace();
    // For kInPlace: opens the file and takes its turn with the other in-place writers of
    // it (waiting at most settings().turnWaitMs), for a caller that reads the file before
    // it saves it: what it reads then is no other in-place write's half. save() takes the
    // turn itself where it was not taken. 0 (nothing for kReplace) or the error: kInUse
    // when the turn did not come, kNameTaken when the name holds another file after the
    // wait (the save is not made).
    int takeTurn();
    // The writer of the file in place, for a caller that takes the steps of save() one by one.
    InPlaceWrite& inPlace() { return inPlace_; }

    const Destination& destination() const { return destination_; }
    Temporary& temporary() { return temporary_; }
    const Settings& settings() const { return settings_; }
    int error() const { return error_; }
    const char* reason() const { return reason_; }
    // After a failed in-place save: whether the file was changed.
    bool changedInPlace() const { return inPlace_.changed(); }
    // The save failed because cleanups took every named temporary before its lock.
    bool temporariesTaken() const { return taken_; }
    // The number of the descriptor the save wrote through (closed since); -1 before.
    int descriptorUsed() const { return used_; }
    // After a save that landed: the error of the folder's sync where it failed for another
    // reason than a folder that cannot be synced (EINVAL), an I/O error say; else 0. The
    // save has landed all the same, but a power cut may undo it.
    int folderSyncError() const { return folderSyncError_; }

private:
    // Decides for the destination located; sets `vanished` (and decides nothing) where the
    // file found left its name meanwhile, unless this is the `lastLook`.
    Way decide(bool lastLook, bool* vanished);
    Way lookAgain(bool* vanished);
    Way fail(int error, const char* reason = "");
    Way inPlace(const char* reason);
    // In place into the existing file, where the kernel would let this process create it.
    Way inPlaceInto(const char* reason);
    Way refuse(int error, const char* why);
    // Syncs the destination's folder where the settings ask for it, keeping its error.
    void syncFolderAfterSave();

    Settings settings_;
    Destination destination_;
    Temporary temporary_;
    InPlaceWrite inPlace_;
    Way way_ = Way::kFailed;
    int error_ = 0;
    bool taken_ = false;
    int used_ = -1;
    int folderSyncError_ = 0;
    char reason_[192] = {};
};

// Whether a replace would lose what the destination's regular file is, so that it is to
// be written in place: its owner (another user's file), its other names (several links),
// its mount (a file mounted over another), or a folder that lets no name go. The reason,
// for the log, goes into `reason` (of `size` bytes).
bool onlyInPlace(const Destination& destination, char* reason, size_t size);
// Whether the folder takes new names but lets none go (chattr +a): a temporary made there
// could neither be renamed nor removed.
bool appendOnlyFolder(const Destination& destination);
// Whether the destination's file is a mount point (a file bound over another, as a
// container's single-file volume): no rename replaces it.
bool mountPoint(const Destination& destination);
// fsync of the destination's folder: 0 or the error (EINVAL where the file system cannot
// sync a folder). A failure undoes no rename or link made before it.
int syncFolder(const Destination& destination);

}  // namespace replace
