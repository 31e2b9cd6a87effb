// Writing a file over itself: what a save does where a replace cannot keep the file
// (another user's file, one with several links, a folder that takes no new name). The
// file keeps its inode, owner, rights and links; readers may see it half-written.
#pragma once

#include <stddef.h>
#include <sys/types.h>

#include "replace/Destination.h"

namespace replace __attribute__((visibility("hidden"))) {

// Writes all of `size` bytes at the descriptor's offset, retrying interrupted and partial
// writes, and waiting on a descriptor someone made non-blocking. `written` counts what got
// there. With `startWriteBack`, the write-back of each chunk of a large file (beyond 4 MiB)
// starts at once, so that a closing fsync has less left to wait for. 0 or the error.
int writeAll(int fd, const void* data, size_t size, size_t* written, bool startWriteBack = false);

class InPlaceWrite {
public:
    InPlaceWrite() = default;
    ~InPlaceWrite();
    InPlaceWrite(const InPlaceWrite&) = delete;
    InPlaceWrite& operator=(const InPlaceWrite&) = delete;

    // Opens the destination's existing file for writing, without waiting (a FIFO) and
    // without following a link; it must still be the file located. 0 or the error:
    // kNameTaken when another file took the name meanwhile, EACCES where the kernel
    // would refuse a creating open of it (creatingOpenRefused()).
    int open(const Destination& destination);
    // Creates the destination's file, which must not exist, with `mode` (the process's
    // mask applied). 0 or the error.
    int create(const Destination& destination, unsigned mode);
    // Writes through `fd` instead (standard output, a file opened by the caller);
    // `regular` tells whether it is a regular file to cut to length. Owned when `owned`.
    void adopt(int fd, bool regular, bool owned);

    // Takes the room the new bytes need beyond the file's end, so that a full disk or a
    // file size limit stops the save before its first byte changes. 0 or the error.
    int reserve(size_t size);
    // Gives back the room reserve() took, when nothing was written: the file is cut to
    // the length it had. Nothing where reserve() took none. 0 or the error.
    int release();
    bool reserved() const { return reserved_; }
    // Writes the bytes from the start, cuts the file to their length (a file of that
    // length already needs no cut: some file systems refuse even that) and, with `sync`,
    // syncs it; closes the file. 0 or the error; changed() then tells whether the file no
    // longer holds what it held.
    int write(const void* data, size_t size, bool sync);
    bool changed() const { return changed_; }
    int fd() const { return fd_; }

private:
    int close();

    int fd_ = -1;
    bool owned_ = false;
    bool regular_ = false;
    bool changed_ = false;
    bool reserved_ = false;
    off_t oldSize_ = 0;
};

}  // namespace replace
