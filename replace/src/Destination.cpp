#include "replace/Destination.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <stdio.h>
#include <string.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace replace {
namespace {

// Symbolic links followed along one name, as the kernel does.
constexpr int kMaxLinks = 40;
// How often a file that vanishes between its open and its status is looked for again: a
// FUSE file system answers ENOENT for a file another saver's rename took the name from.
constexpr int kLooks = 8;

// Splits `path` at its last '/': the folder into `folder` ("." for a bare name, "/" for
// the root) and the rest into `leaf`. False when either does not fit.
bool split(const char* path, char* folder, size_t folderSize, char* leaf, size_t leafSize) {
    const char* slash = strrchr(path, '/');
    const char* rest = slash != nullptr ? slash + 1 : path;
    if (strlen(rest) >= leafSize) return false;
    strcpy(leaf, rest);
    if (slash == nullptr) return snprintf(folder, folderSize, ".") < static_cast<int>(folderSize);
    const size_t length = slash == path ? 1 : static_cast<size_t>(slash - path);
    if (length >= folderSize) return false;
    memcpy(folder, path, length);
    folder[length] = '\0';
    return true;
}

}  // namespace

Destination::~Destination() { reset(); }

void Destination::reset() {
    if (folder_ >= 0) close(folder_);
    if (file_ >= 0) close(file_);
    if (listing_ >= 0) close(listing_);
    folder_ = file_ = -1;
    listing_ = -2;
    nameMax_ = 0;
    exists_ = standsForOpenFile_ = danglingLink_ = false;
    leaf_[0] = folderPath_[0] = '\0';
}

bool Destination::pathOf(const char* name, char* out, unsigned long size) const {
    if (folderPath_[0] == '\0') return false;  // a folder whose path did not fit
    const int n = strcmp(folderPath_, "/") == 0 ? snprintf(out, size, "/%s", name)
                                                : snprintf(out, size, "%s/%s", folderPath_, name);
    return n >= 0 && static_cast<unsigned long>(n) < size;
}

unsigned long Destination::nameMax() const {
    if (nameMax_ == 0) {
        const long most = fpathconf(folder_, _PC_NAME_MAX);
        nameMax_ = most > 0 && most < NAME_MAX ? static_cast<unsigned long>(most) : NAME_MAX;
    }
    return nameMax_;
}

int Destination::listing() const {
    if (listing_ == -2) listing_ = folder_ >= 0 ? openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC) : -1;
    return listing_;
}

int Destination::locate(const char* path, bool followLinks) {
    reset();
    if (path == nullptr || path[0] == '\0') return ENOENT;
    char folderText[PATH_MAX];
    if (!split(path, folderText, sizeof folderText, leaf_, sizeof leaf_)) return ENAMETOOLONG;
    strcpy(folderPath_, folderText);
    // The folders on the way are the kernel's to look up, with every rule it has.
    folder_ = open(folderText, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) return errno;
    for (int links = 0, looks = 0;;) {
        if (leaf_[0] == '\0' || strcmp(leaf_, ".") == 0 || strcmp(leaf_, "..") == 0) return EISDIR;
        // What the name holds now, held open: its status is that of the file opened, never
        // of a name looked up again.
        file_ = openat(folder_, leaf_, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (file_ < 0) {
            if (errno != ENOENT) return errno;
            danglingLink_ = links > 0;
            return 0;
        }
        if (fstat(file_, &status_) != 0) {
            if (errno != ENOENT || ++looks >= kLooks) return errno;
            close(file_);  // gone since it was opened: the name is looked at again
            file_ = -1;
            continue;
        }
        exists_ = true;
        if (!S_ISLNK(status_.st_mode) || !followLinks) return 0;
        // A link. The kernel decides whether it may be followed (fs.protected_symlinks
        // refuses links of others in sticky folders), and follows it itself where it is
        // one of /proc, which stands for an open file.
        close(file_);
        file_ = openat(folder_, leaf_, O_PATH | O_CLOEXEC);
        exists_ = false;
        if (file_ < 0 && errno != ENOENT) return errno;
        struct statfs fs;
        if (fstatfs(folder_, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC) {
            if (file_ < 0) return ENOENT;
            if (fstat(file_, &status_) != 0) return errno;
            exists_ = standsForOpenFile_ = true;
            return 0;
        }
        if (file_ >= 0) close(file_);
        file_ = -1;
        if (++links > kMaxLinks) return ELOOP;
        char target[PATH_MAX];
        const ssize_t length = readlinkat(folder_, leaf_, target, sizeof target - 1);
        if (length < 0) {
            if (errno == EINVAL || errno == ENOENT) continue;  // no link any more: looked at again
            return errno;
        }
        target[length] = '\0';
        char next[PATH_MAX];
        if (!split(target, next, sizeof next, leaf_, sizeof leaf_)) return ENAMETOOLONG;
        // The next folder, relative to this one (or absolute).
        if (strchr(target, '/') != nullptr) {
            const int nextFolder = openat(folder_, next, O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (nextFolder < 0) return errno;
            close(folder_);
            folder_ = nextFolder;
            // Its path is for messages and hooks only: one that does not fit is not known,
            // and the save goes on all the same.
            char joined[PATH_MAX];
            const int n = target[0] == '/' ? snprintf(joined, sizeof joined, "%s", next)
                          : folderPath_[0] != '\0' ? snprintf(joined, sizeof joined, "%s/%s", folderPath_, next)
                                                   : -1;
            if (n < 0 || static_cast<size_t>(n) >= sizeof joined) joined[0] = '\0';
            strcpy(folderPath_, joined);
        }
    }
}

}  // namespace replace
