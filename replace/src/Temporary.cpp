#include "replace/Temporary.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "replace/Replacement.h"
#include "replace/Rights.h"

namespace replace {
namespace {

constexpr size_t kDigits = 16;

// The part of every temporary's name before its digits: lead, the file's name cut so that
// the whole fits `most` bytes, infix. False when even a cut name cannot fit.
bool prefixOf(const char* leaf, const TemporaryNames& names, size_t most, char* out, size_t size) {
    const size_t fixed = strlen(names.lead) + strlen(names.infix) + kDigits;
    if (fixed >= most || fixed >= size) return false;
    size_t keep = strlen(leaf);
    if (keep > most - fixed) keep = most - fixed;
    const int n = snprintf(out, size, "%s%.*s%s", names.lead, static_cast<int>(keep), leaf, names.infix);
    return n > 0 && static_cast<size_t>(n) < size;
}

// The digits of slot `slot` of the file `leaf`: FNV-1a of its whole name and the slot,
// mixed. The same in every process and build, on every machine.
uint64_t slotDigits(const char* leaf, unsigned slot) {
    uint64_t hash = 14695981039346656037ull;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(leaf); *p != 0; ++p)
        hash = (hash ^ *p) * 1099511628211ull;
    hash = (hash ^ slot) * 1099511628211ull;
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    hash ^= hash >> 33;
    return hash;
}

// Whether `name` of `folder` (a link not followed) is `file`.
bool holds(int folder, const char* name, const struct stat& file) {
    struct stat named;
    return fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(named, file);
}

// Removes the temporary `name` of `folder` when its writer is gone: it is a regular file
// (a link is not followed, nothing else is opened) that no writer holds locked. The lock
// taken is exclusive: a writer locking its temporary at this moment finds it taken, and
// so does another cleanup. It is held until the name is gone, and the name must still be
// the file that was locked. A name in a slot is made again once it is free, but no other
// file takes it between the check and the removal: only the holder of the lock of the file
// it names removes that name (its writer, or one cleanup).
void removeIfUnlocked(const Destination& destination, const char* name, const Hooks& hooks) {
    const int folder = destination.folder();
    struct stat seen;
    if (fstatat(folder, name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode)) return;
    const int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;  // another user's, or already gone: left to others
    struct stat locked;
    if (fstat(fd, &locked) == 0 && sameFile(locked, seen) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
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

bool slotName(const char* leaf, const TemporaryNames& names, unsigned long nameMax, unsigned slot, char* out,
              size_t size) {
    char prefix[NAME_MAX + 1];
    if (!prefixOf(leaf, names, nameMax, prefix, sizeof prefix)) return false;
    const int n = snprintf(out, size, "%s%016llx", prefix, static_cast<unsigned long long>(slotDigits(leaf, slot)));
    return n > 0 && static_cast<size_t>(n) < size;
}

void removeLeftovers(const Destination& destination, const TemporaryNames& names, const Hooks& hooks) {
    char name[NAME_MAX + 1];
    for (unsigned slot = 0; slot < kTemporarySlots; ++slot)
        if (slotName(destination.leaf(), names, destination.nameMax(), slot, name, sizeof name))
            removeIfUnlocked(destination, name, hooks);
}

Temporary::~Temporary() { discard(); }

bool Temporary::nameSlot(const Destination& destination, const TemporaryNames& names, unsigned slot) {
    if (!slotName(destination.leaf(), names, destination.nameMax(), slot, name_, sizeof name_)) return false;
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
        const bool fits = nameSlot(destination, names, 0);
        name_[0] = path_[0] = '\0';
        if (fits) return true;
    } else if (linkUnder(destination, names)) {
        return true;
    }
    close(fd_);
    fd_ = -1;
    return false;
}

// Links the unnamed temporary under the first free slot's name.
bool Temporary::linkUnder(const Destination& destination, const TemporaryNames& names) {
    for (unsigned slot = 0; slot < kTemporarySlots; ++slot) {
        if (!nameSlot(destination, names, slot)) return false;
        const int error = linkUnnamed(fd_, folder_, name_);
        if (error == 0) return named_ = true;
        if (error != EEXIST) {
            errno = error;
            return false;
        }
    }
    return false;
}

// Made under the first free slot's name, owner-only, then locked; a cleanup that runs
// between the two takes it, and another is made. Its rights are given before anything is
// written.
bool Temporary::makeNamed(const Destination& destination, const TemporaryNames& names, unsigned mode, bool replaces,
                          const Hooks& hooks, TemporaryFailure* failure) {
    int made = 0, taken = 0;
    for (unsigned slot = 0; slot < kTemporarySlots; ++slot) {
        if (!nameSlot(destination, names, slot)) return noTemporary(failure, ENAMETOOLONG);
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
            // A cleanup holds it: it removes the name, or has removed it. The name is the
            // cleanup's to remove, not this writer's, which holds no lock of the file.
            named_ = false;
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
        const int linked = linkUnnamed(fd_, folder_, destination.leaf());
        if (linked == 0) nameLater_ = false;
        if (linked != EEXIST) return linked;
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
