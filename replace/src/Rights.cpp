#include "replace/Rights.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "replace/Temporary.h"

namespace replace {
namespace {

constexpr char kAccessAcl[] = "system.posix_acl_access";

// Room for attribute names or values: on the stack while small, mapped memory beyond
// (the library that compiles this in takes nothing from the heap).
class Scratch {
public:
    ~Scratch() { drop(); }
    char* get(size_t size) {
        if (size <= sizeof small_) return small_;
        if (size > mapped_) {
            drop();
            void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (memory == MAP_FAILED) return nullptr;
            big_ = static_cast<char*>(memory);
            mapped_ = size;
        }
        return big_;
    }

private:
    void drop() {
        if (big_ != nullptr) munmap(big_, mapped_);
        big_ = nullptr;
        mapped_ = 0;
    }
    char small_[2048];
    char* big_ = nullptr;
    size_t mapped_ = 0;
};

// Whether a refusal to set a right comes from the file system or the rights (the save
// may go in place) rather than from a lack of room or an I/O error (it may not).
bool refusal(int error) {
    return error == EPERM || error == EACCES || error == ENOSYS || error == EOPNOTSUPP || error == EINVAL ||
           error == EROFS || error == ERANGE || error == E2BIG;
}

bool fail(TemporaryFailure* failure, int error, const char* reason, const char* name = nullptr) {
    failure->error = error;
    failure->inPlace = refusal(error);
    if (name != nullptr) {
        snprintf(failure->reason, sizeof failure->reason, reason, name);
    } else {
        snprintf(failure->reason, sizeof failure->reason, "%s", reason);
    }
    return false;
}

// The old file's attributes, read without opening it where /proc can name its O_PATH
// descriptor (an open shows watchers an access); else through a read-only descriptor.
class OldAttributes {
public:
    explicit OldAttributes(const Destination& destination) : destination_(destination) {
        snprintf(path_, sizeof path_, "/proc/self/fd/%d", destination.file());
    }
    ~OldAttributes() {
        if (fd_ >= 0) close(fd_);
    }
    ssize_t list(char* out, size_t size) {
        if (path_[0] != '\0') {
            const ssize_t length = listxattr(path_, out, size);
            if (length >= 0 || errno != ENOENT) return length;
            // No /proc: through a descriptor that reads.
            path_[0] = '\0';
            fd_ = openat(destination_.folder(), destination_.leaf(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        }
        return fd_ >= 0 ? flistxattr(fd_, out, size) : -1;
    }
    ssize_t get(const char* name, char* out, size_t size) const {
        if (path_[0] != '\0') return getxattr(path_, name, out, size);
        return fd_ >= 0 ? fgetxattr(fd_, name, out, size) : -1;
    }

private:
    const Destination& destination_;
    char path_[40] = {};
    int fd_ = -1;
};

// How often a list or a value that grows between its size and its read (ERANGE) is
// asked again: only a writer that keeps growing it outlasts that.
constexpr int kReadTries = 8;

// Reads what `read(out, size)` gives (size 0: its size only) into `room`, asking for the
// size first and again while it grows meanwhile; `*out` points at the bytes. The length,
// or -1 with errno.
template <typename Read>
ssize_t sizedRead(Scratch& room, char** out, Read read) {
    for (int attempt = 0; attempt < kReadTries; ++attempt) {
        const ssize_t size = read(nullptr, 0);
        if (size < 0) return size;
        *out = room.get(static_cast<size_t>(size) + 1);
        if (size == 0 && *out != nullptr) return 0;
        if (*out == nullptr) {
            errno = ENOMEM;
            return -1;
        }
        const ssize_t got = read(*out, static_cast<size_t>(size));
        if (got >= 0 || errno != ERANGE) return got;
    }
    errno = ERANGE;
    return -1;
}

// Copies the old file's attributes to `fd`; `changed` tells whether any was set.
bool copyAttributes(int fd, const Destination& destination, TemporaryFailure* failure, bool* changed) {
    OldAttributes old(destination);
    Scratch names, value, present;
    char* list = nullptr;
    const ssize_t length = sizedRead(names, &list, [&](char* out, size_t size) { return old.list(out, size); });
    if (length < 0) {
        if (errno == ENOTSUP) return true;  // a file system without them
        return fail(failure, errno == 0 ? ENOMEM : errno, "its attributes cannot be read");
    }
    bool acl = false;
    for (const char* name = list; length > 0 && name < list + length; name += strlen(name) + 1) {
        acl = acl || strcmp(name, kAccessAcl) == 0;
        char* bytes = nullptr;
        const ssize_t got = sizedRead(value, &bytes, [&](char* out, size_t size) { return old.get(name, out, size); });
        if (got < 0) {
            if (errno == ENODATA) continue;  // removed meanwhile
            return fail(failure, errno, "its attribute %.100s cannot be kept", name);
        }
        // A new file may carry the same attribute already (a security label).
        char* has = present.get(static_cast<size_t>(got) + 1);
        const ssize_t hasLength = has != nullptr ? fgetxattr(fd, name, has, static_cast<size_t>(got) + 1) : -1;
        if (hasLength == got && memcmp(has, bytes, static_cast<size_t>(got)) == 0) continue;
        if (fsetxattr(fd, name, bytes, static_cast<size_t>(got), 0) != 0)
            return fail(failure, errno, "its attribute %.100s cannot be kept", name);
        *changed = true;
    }
    // An ACL the temporary took from the folder's default ACL, which the old file has not.
    if (!acl && fgetxattr(fd, kAccessAcl, nullptr, 0) >= 0) {
        if (fremovexattr(fd, kAccessAcl) != 0 && errno != ENODATA)
            return fail(failure, errno, "its attribute %.100s cannot be kept", kAccessAcl);
        *changed = true;
    }
    return true;
}

}  // namespace

bool giveRights(int fd, const struct stat& made, const Destination& destination, TemporaryFailure* failure) {
    const struct stat& old = destination.status();
    struct stat now = made;
    bool changed = false;
    if (now.st_gid != old.st_gid) {
        changed = fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
        const int error = errno;
        if (!changed && (fstat(fd, &now) != 0 || now.st_gid != old.st_gid))
            return fail(failure, error, "its group cannot be kept");
    }
    if (!copyAttributes(fd, destination, failure, &changed)) return false;
    // A new group or an ACL set or taken away changes the mode bits.
    if (changed && fstat(fd, &now) != 0) return fail(failure, errno, "its mode cannot be kept");
    if ((now.st_mode & 07777) != (old.st_mode & 07777) && fchmod(fd, old.st_mode & 07777) != 0) {
        const int error = errno;
        if (fstat(fd, &now) != 0 || (now.st_mode & 07777) != (old.st_mode & 07777))
            return fail(failure, error, "its mode cannot be kept");
    }
    return true;
}

namespace {

int protectionLevel(const char* levelFile) {
    const int fd = open(levelFile, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[16] = {};
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    return n > 0 && text[0] >= '0' && text[0] <= '9' ? text[0] - '0' : 0;
}

}  // namespace

bool creatingOpenRefused(const Destination& destination, const char* levelFile) {
    const struct stat& file = destination.status();
    const bool regular = S_ISREG(file.st_mode), fifo = S_ISFIFO(file.st_mode);
    struct stat folder;
    if (!destination.exists() || !(regular || fifo) || fstat(destination.folder(), &folder) != 0 ||
        (folder.st_mode & S_ISVTX) == 0 || (folder.st_mode & (S_IWOTH | S_IWGRP)) == 0 ||
        file.st_uid == folder.st_uid || file.st_uid == geteuid())
        return false;
    if (levelFile == nullptr) levelFile = regular ? "/proc/sys/fs/protected_regular" : "/proc/sys/fs/protected_fifos";
    const int level = protectionLevel(levelFile);
    return level >= 1 && ((folder.st_mode & S_IWOTH) != 0 || (level >= 2 && (folder.st_mode & S_IWGRP) != 0));
}

}  // namespace replace
