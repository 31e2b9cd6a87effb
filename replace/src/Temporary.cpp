#include "replace/Temporary.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "replace/Replacement.h"
#include "replace/Rights.h"

namespace replace {
namespace {

constexpr size_t kRandomDigits = 16;
// How often a temporary is tried before the save gives up: a name that exists already,
// or a named temporary that a cleanup took before its lock.
constexpr int kTries = 16;

// The part of every temporary's name before its random digits: lead, the file's name cut
// so that the whole fits `most` bytes, infix. False when even a cut name cannot fit.
bool prefixOf(const char* leaf, const TemporaryNames& names, size_t most, char* out, size_t size, bool cut) {
    const size_t fixed = strlen(names.lead) + strlen(names.infix) + kRandomDigits;
    if (fixed >= most || fixed >= size) return false;
    size_t keep = strlen(leaf);
    if (cut && keep > most - fixed) keep = most - fixed;
    const int n = snprintf(out, size, "%s%.*s%s", names.lead, static_cast<int>(keep), leaf, names.infix);
    return n > 0 && static_cast<size_t>(n) < size;
}

// Whether `name` of `folder` (a link not followed) is `file`.
bool holds(int folder, const char* name, const struct stat& file) {
    struct stat named;
    return fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(named, file);
}

// A number as earlier builds wrote it (decimal, no sign, no leading zero) that ends at
// `end`, or at the end of `text` for '\0'; false otherwise. `text` moves past `end`.
bool parseCount(const char*& text, char end, unsigned long long* value) {
    const char* p = text;
    *value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (*value > (ULLONG_MAX - 9) / 10) return false;
        *value = *value * 10 + static_cast<unsigned>(*p - '0');
    }
    if (p == text || (*text == '0' && p - text > 1) || *p != end) return false;
    text = *p != '\0' ? p + 1 : p;
    return true;
}

bool randomSuffix(const char* rest) {
    size_t digits = 0;
    while (digits < kRandomDigits &&
           ((rest[digits] >= '0' && rest[digits] <= '9') || (rest[digits] >= 'a' && rest[digits] <= 'f')))
        ++digits;
    return digits == kRandomDigits && rest[digits] == '\0';
}

bool legacySuffix(const char* rest, char separator) {
    unsigned long long pid = 0, count = 0;
    return parseCount(rest, separator, &pid) && parseCount(rest, '\0', &count) && pid != 0 && pid <= INT_MAX;
}

// Removes the temporary `name` of `folder` when its writer is gone: it is a regular file
// (a link is not followed, nothing else is opened) that no writer holds locked. The lock
// taken (shared, so that a writer locking it at this moment finds it taken) is held until
// the name is gone, and the name must still be the file that was locked; no other file
// takes the name between the check and the removal, as no name is made twice.
void removeIfUnlocked(const Destination& destination, const char* name, const Hooks& hooks) {
    const int folder = destination.folder();
    struct stat seen;
    if (fstatat(folder, name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode)) return;
    const int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;  // another user's, or already gone: left to others
    struct stat locked;
    if (fstat(fd, &locked) == 0 && sameFile(locked, seen) && flock(fd, LOCK_SH | LOCK_NB) == 0 &&
        holds(folder, name, locked)) {
        char path[PATH_MAX];
        hooks.run(Step::kLeftoverChecked, destination.pathOf(name, path, sizeof path) ? path : name);
        unlinkat(folder, name, 0);
    }
    close(fd);
}

// Fails `failure` for want of a temporary, for the reason `error`. False, for the caller to return.
bool noTemporary(TemporaryFailure* failure, int error) {
    failure->error = error;
    failure->inPlace = error == EACCES || error == EPERM || error == EROFS;
    snprintf(failure->reason, sizeof failure->reason, "no temporary file: %s", strerror(error));
    return false;
}

}  // namespace

void removeLeftovers(const Destination& destination, const TemporaryNames& names, const Hooks& hooks) {
    char cut[NAME_MAX + 1], whole[NAME_MAX + 1];
    const size_t most = destination.nameMax();
    const bool hasCut = prefixOf(destination.leaf(), names, most, cut, sizeof cut, true);
    const bool hasWhole = prefixOf(destination.leaf(), names, SIZE_MAX, whole, sizeof whole, false);
    if (!hasCut && !hasWhole) return;
    const int fd = destination.listing() >= 0 ? fcntl(destination.listing(), F_DUPFD_CLOEXEC, 0) : -1;
    if (fd < 0) return;
    lseek(fd, 0, SEEK_SET);
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return;
    }
    const size_t cutLength = hasCut ? strlen(cut) : 0, wholeLength = hasWhole ? strlen(whole) : 0;
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        const bool ours = (hasCut && strncmp(name, cut, cutLength) == 0 && randomSuffix(name + cutLength)) ||
                          (hasWhole && strncmp(name, whole, wholeLength) == 0 &&
                           (randomSuffix(name + wholeLength) || legacySuffix(name + wholeLength, names.legacySeparator)));
        if (ours) removeIfUnlocked(destination, name, hooks);
    }
    closedir(dir);
}

Temporary::~Temporary() { discard(); }

bool Temporary::freshName(const Destination& destination, const TemporaryNames& names) {
    char prefix[NAME_MAX + 1];
    if (!prefixOf(destination.leaf(), names, destination.nameMax(), prefix, sizeof prefix, true)) return false;
    uint64_t random;
    arc4random_buf(&random, sizeof random);
    const int n = snprintf(name_, sizeof name_, "%s%016llx", prefix, static_cast<unsigned long long>(random));
    if (n <= 0 || static_cast<size_t>(n) >= sizeof name_) return false;
    // The path is for messages and hooks only: where it does not fit, it is left empty.
    if (!destination.pathOf(name_, path_, sizeof path_)) path_[0] = '\0';
    return true;
}

bool Temporary::make(const Destination& destination, const TemporaryNames& names, unsigned newFileMode,
                     const Hooks& hooks, TemporaryFailure* failure, bool nameAtCommit) {
    discard();
    folder_ = destination.folder();
    names_ = names;
    nameLater_ = nameAtCommit;
    name_[0] = path_[0] = '\0';
    const bool replaces = destination.exists() && S_ISREG(destination.status().st_mode);
    // A new file's temporary is made with the mode the file would be created with (the
    // process's mask or the folder's default ACL applied by the kernel): no one may open
    // it whom the file would refuse. One that replaces a file is made owner-only.
    const unsigned mode = replaces ? 0600 : newFileMode;
    *failure = TemporaryFailure();
    if (makeUnnamed(destination, names, mode, replaces, hooks, failure)) return true;
    if (failure->error != 0) return false;
    return makeNamed(destination, names, mode, replaces, hooks, failure);
}

// Where the folder takes unnamed files: made without a name, locked, given its rights,
// and only then linked under a fresh name, so that no cleanup ever sees it unlocked and no
// one opens it before it has its rights. False without an error where the folder takes
// no unnamed files, or refuses the link: a named one is made instead.
bool Temporary::makeUnnamed(const Destination& destination, const TemporaryNames& names, unsigned mode,
                            bool replaces, const Hooks& hooks, TemporaryFailure* failure) {
    fd_ = openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd_ < 0) {
        const int error = errno;
        // No unnamed files here (EOPNOTSUPP, or EISDIR/EINVAL from an older kernel or
        // file system): a named one is tried. Everything else fails as a named one would.
        if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL) return false;
        return noTemporary(failure, error);
    }
    hooks.run(Step::kTemporaryMade, "");
    flock(fd_, LOCK_EX | LOCK_NB);  // nobody else can reach it; a file system without locks leaves it unlocked
    if (fstat(fd_, &made_) != 0) {
        noTemporary(failure, errno);
        close(fd_);
        fd_ = -1;
        return false;
    }
    if (replaces && !giveRights(fd_, made_, destination, failure)) {
        close(fd_);
        fd_ = -1;
        return false;
    }
    if (nameLater_) {
        // Named at commit(); a name must fit beside the file all the same.
        const bool fits = freshName(destination, names);
        name_[0] = path_[0] = '\0';
        if (fits) return true;
    } else if (linkUnder(destination, names)) {
        return true;
    }
    close(fd_);
    fd_ = -1;
    return false;
}

// Links the unnamed temporary under a fresh name.
bool Temporary::linkUnder(const Destination& destination, const TemporaryNames& names) {
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (!freshName(destination, names)) return false;
        const int error = linkUnnamed(fd_, folder_, name_);
        if (error == 0) return named_ = true;
        if (error != EEXIST) {
            errno = error;
            return false;
        }
    }
    return false;
}

// Made under a fresh name, owner-only, then locked; a cleanup that runs between the two
// takes it, and another is made. Its rights are given before anything is written.
bool Temporary::makeNamed(const Destination& destination, const TemporaryNames& names, unsigned mode, bool replaces,
                          const Hooks& hooks, TemporaryFailure* failure) {
    int made = 0, taken = 0;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (!freshName(destination, names)) return noTemporary(failure, ENAMETOOLONG);
        fd_ = openat(folder_, name_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd_ < 0 && errno == EEXIST) continue;
        if (fd_ < 0) return noTemporary(failure, errno);
        ++made;
        named_ = fstat(fd_, &made_) == 0;
        if (!named_) {
            noTemporary(failure, errno);
            unlinkat(folder_, name_, 0);  // an exclusive name: this file's
            close(fd_);
            fd_ = -1;
            return false;
        }
        hooks.run(Step::kTemporaryMade, hookText());
        if (flock(fd_, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EINTR)) {
            // A cleanup holds it: it removes the name, or has removed it.
        } else if (isNamed(folder_, name_)) {
            if (!replaces || giveRights(fd_, made_, destination, failure)) return true;
            discard();
            return false;
        }
        // The cleanup that took it may have left it; the name is no other file's.
        discard();
        ++taken;
    }
    if (made == 0 || taken != made) return noTemporary(failure, EEXIST);
    failure->error = EEXIST;
    failure->taken = true;
    snprintf(failure->reason, sizeof failure->reason, "each temporary file was taken before its lock");
    return false;
}

int Temporary::commit(const Destination& destination, const Hooks& hooks) {
    if (fd_ < 0) return EBADF;
    // A second descriptor of the same open file keeps the lock from the checked close
    // until discard(), after the rename.
    const int lock = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    int error = lock < 0 ? errno : 0;
    if (close(fd_) != 0 && error == 0) error = errno;
    fd_ = lock;
    if (error != 0) return error;
    if (!named_ && nameLater_ && !destination.exists()) {
        // A new file needs no temporary's name: it is linked under its own, whole. Where
        // another file has taken the name since, it is replaced as an existing file would be.
        const int error = linkUnnamed(fd_, folder_, destination.leaf());
        if (error == 0) nameLater_ = false;
        if (error != EEXIST) return error;
    }
    if (!named_ && nameLater_) {
        // A folder made append-only since the temporary was made would take its name but
        // neither the rename nor the removal of it: the temporary stays unnamed, and the
        // rename is refused as the folder would refuse it.
        if (appendOnlyFolder(destination)) return EPERM;
        errno = 0;
        if (!linkUnder(destination, names_)) return errno != 0 && errno != EEXIST ? errno : EAGAIN;
    }
    hooks.run(Step::kBeforeRename, hookText());
    // Another file took the name (a folder others can write): it is not renamed, nor
    // removed.
    if (!isNamed(folder_, name_)) {
        named_ = false;
        return kNameTaken;
    }
    if (renameat(folder_, name_, destination.folder(), destination.leaf()) != 0) return errno;
    named_ = false;
    return landed(destination, made_) ? 0 : kNameTaken;
}

bool Temporary::isNamed(int folder, const char* name) const { return fd_ >= 0 && holds(folder, name, made_); }

// The name holds this file; or a file of this user's, which only another save of the
// same user's can have put there since (no other user can make a file this user owns):
// this save landed before it. A file of another user's there is one that took the
// temporary's name between the check and the rename, and was renamed in its place.
bool Temporary::landed(const Destination& destination, const struct stat& mine) {
    struct stat named;
    if (fstatat(destination.folder(), destination.leaf(), &named, AT_SYMLINK_NOFOLLOW) != 0) return false;
    return sameFile(named, mine) || named.st_uid == geteuid();
}

void Temporary::discard() {
    // Without its descriptor (a failed dup at commit) the name cannot be checked, and is
    // this temporary's unless a commit found otherwise.
    if (named_ && folder_ >= 0 && (fd_ < 0 || isNamed(folder_, name_))) unlinkat(folder_, name_, 0);
    named_ = false;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

}  // namespace replace
