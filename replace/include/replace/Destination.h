// The file a save writes, found once and held by its folder: every later step of the save
// (the status of the old file, the temporary, its lock and link, the rename, the cleanup)
// is relative to that folder's descriptor, so a folder swapped for a link meanwhile moves
// nothing into another folder. Plain C library only: libvelmormag compiles it too.
#pragma once

#include <errno.h>
#include <limits.h>
#include <sys/stat.h>

namespace replace __attribute__((visibility("hidden"))) {

// The error of a step that finds another file at a name it made or found ("File exists"):
// no rename makes it.
constexpr int kNameTaken = EEXIST;

// Whether two statuses are of one file.
inline bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

class Destination {
public:
    Destination() = default;
    ~Destination();
    Destination(const Destination&) = delete;
    Destination& operator=(const Destination&) = delete;

    // Finds what `path` names. With `followLinks` the kernel follows every link on the
    // way, the last one too (a link it refuses to follow, as fs.protected_symlinks does in
    // a sticky folder, fails with its error); the folder held is then the one that holds
    // the file the links lead to. Without, a link at the path is the destination itself.
    // 0, or the error: ELOOP after 40 links, ENOTDIR, EACCES, ENAMETOOLONG...
    int locate(const char* path, bool followLinks);

    // The folder, opened for lookups only (O_PATH), and the name in it.
    int folder() const { return folder_; }
    const char* leaf() const { return leaf_; }
    // The folder's path as found, for messages and hooks ("." for the working folder; ""
    // where a link led to a folder whose path does not fit PATH_MAX).
    const char* folderPath() const { return folderPath_; }

    // Whether something is there, and its status, from the file the kernel opened.
    bool exists() const { return exists_; }
    const struct stat& status() const { return status_; }
    // The last link on the way is one of /proc (/dev/stdout, /proc/self/fd/N): it stands
    // for an open file, not for the name it shows, so no folder holds it and nothing but
    // writing through it in place reaches that file.
    bool standsForOpenFile() const { return standsForOpenFile_; }
    // Nothing is there but a link (followed) that leads to no file.
    bool danglingLink() const { return danglingLink_; }
    // A descriptor (O_PATH) of the file found; -1 when none exists.
    int file() const { return file_; }

    // Writes "folder/name" into `out` (of `size` bytes); false when it does not fit, or
    // the folder's path is not known. No step of a save needs it: it is for messages.
    bool pathOf(const char* name, char* out, unsigned long size) const;
    // The longest name the folder takes.
    unsigned long nameMax() const;
    // The folder opened for reading (its flags, its sync): -1 where it cannot be
    // read. Owned by the destination.
    int listing() const;

private:
    void reset();

    int folder_ = -1;
    int file_ = -1;
    mutable int listing_ = -2;             // -2: not opened yet
    mutable unsigned long nameMax_ = 0;    // 0: not asked yet
    bool exists_ = false;
    bool standsForOpenFile_ = false;
    bool danglingLink_ = false;
    struct stat status_ = {};
    char leaf_[NAME_MAX + 1] = {};
    char folderPath_[PATH_MAX] = {};
};

}  // namespace replace
