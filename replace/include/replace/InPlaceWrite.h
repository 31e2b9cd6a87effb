// Writing a file over itself: what a save does where a replace cannot keep the file
// (another user's file, one with several links, a folder that takes no new name). The
// file keeps its inode, owner, rights and links; readers may see it half-written, and a
// crash of the writer midway leaves it so, and a power cut may leave any mix of old and new
// blocks. Writes of one file in place take turns (a lock taken by takeTurn() and held to
// the close), waiting a bounded time for it, and stop before the first byte where the size
// limit or the room would stop them later. A new file is written unnamed and linked under
// its name whole.
#pragma once

#include <errno.h>
#include <stddef.h>
#include <sys/types.h>

#include "replace/Destination.h"

namespace replace __attribute__((visibility("hidden"))) {

// The error of a write whose turn did not come within its bound: another process holds the
// file locked (another save of it, or any reader with a flock), as a lock not waited for
// answers.
constexpr int kInUse = EWOULDBLOCK;

// Writes all of `size` bytes at the descriptor's offset, retrying interrupted and partial
// writes, and waiting on a descriptor someone made non-blocking. `written` counts what got
// there. With `startWriteBack`, the write-back of each chunk of a large file (beyond 4 MiB)
// starts at once, so that a closing fsync has less left to wait for. 0 or the error.
int writeAll(int fd, const void* data, size_t size, size_t* written, bool startWriteBack = false);

// Gives the open file `fd`, made without a name (O_TMPFILE), the name `name` in `folder`:
// through /proc, or where there is none by its descriptor (which needs
// CAP_DAC_READ_SEARCH, or a kernel that lets the process that made the file link it). A
// name that is taken is not replaced (kNameTaken). 0 or the error.
int linkUnnamed(int fd, int folder, const char* name);

class InPlaceWrite {
public:
    InPlaceWrite() = default;
    ~InPlaceWrite();
    InPlaceWrite(const InPlaceWrite&) = delete;
    InPlaceWrite& operator=(const InPlaceWrite&) = delete;

    // Opens the destination's existing file for writing, without waiting (a FIFO) and
    // without following a link; it must still be the file located. 0 or the error:
    // kNameTaken when another file took the name meanwhile, EACCES where the kernel would
    // refuse a creating open of it (creatingOpenRefused()). Nothing is locked yet.
    int open(const Destination& destination);
    // Takes the turn of a regular file that open() opened: its exclusive lock (flock),
    // held until write() closes it, so that writes of the file in place do not interleave.
    // Waits at most `waitMs` milliseconds for another holder (any process that can open
    // the file can hold it), then fails with kInUse, the file untouched. After the wait
    // the name must still hold the file: kNameTaken otherwise (another saver's rename, or
    // a link removed meanwhile), the lock given up. Nothing for any other file, nor for one
    // that has its turn already; a file system without locks leaves it unlocked. 0 or the
    // error.
    int takeTurn(const Destination& destination, int waitMs);
    // Creates the destination's file, which must not exist, with `mode` (the process's
    // mask applied): unnamed (O_TMPFILE) in its folder, to be linked under its name by
    // write() once complete (the destination's folder must outlive this writer). Only
    // where the file system has no unnamed files is it created under its name at once
    // (createdUnnamed() false). 0 or the error: kNameTaken when the name is taken.
    int create(const Destination& destination, unsigned mode);
    // Whether create() made the file without a name, which write() has not given it yet.
    bool createdUnnamed() const { return unnamed_; }
    // Writes through `fd` instead (standard output, a file opened by the caller);
    // `regular` tells whether it is a regular file to cut to length. Owned when `owned`.
    void adopt(int fd, bool regular, bool owned);

    // Checks the file size limit against `size` (EFBIG) and takes the room every one of
    // the new bytes needs, without changing the file's size or bytes (a reader, or a crash
    // before the write, sees the file as it was), so that a full disk or the limit stops
    // the save before its first byte changes. It may come before the turn: it reads
    // nothing of the file. On a copy-on-write file system (btrfs, a reflinked file) room
    // taken over existing blocks holds nothing: there the write itself may still run out
    // of room midway. 0 or the error.
    int reserve(size_t size);
    // Gives back the room reserve() took, when nothing was written, without changing the
    // file: it is cut to the length it has, within this writer's turn only (taken here
    // where it can be at once). Where another writer holds the turn, the room stays held
    // past the file's end until its next cut. Nothing where reserve() took none. 0 or the
    // error.
    int release();
    bool reserved() const { return reserved_; }
    // Writes the bytes from the start, cuts the file to their length (a file of that
    // length already needs no cut: some file systems refuse even that) and, with `sync`,
    // syncs it; closes the file. It runs within the file's turn (takeTurn()) where the
    // file has one: a write that fails before its first byte leaves the file at the length
    // it had then. A file made unnamed is linked under its name at the end
    // (kNameTaken where another file took the name meanwhile). A size beyond the file size
    // limit is refused before any byte (EFBIG). 0 or the error; changed() then tells
    // whether the name no longer holds what it held.
    int write(const void* data, size_t size, bool sync);
    bool changed() const { return changed_; }
    int fd() const { return fd_; }

private:
    int close();
    int writeUnnamed(const void* data, size_t size, bool sync);

    int fd_ = -1;
    int folder_ = -1;        // for an unnamed file: the destination's folder, not owned
    bool unnamed_ = false;   // made unnamed by create(), not linked yet
    char leaf_[NAME_MAX + 1] = {};
    bool owned_ = false;
    bool regular_ = false;
    bool changed_ = false;
    bool reserved_ = false;
    bool opened_ = false;    // open() opened an existing regular file, whose turn it may take
    bool locked_ = false;
};

}  // namespace replace
