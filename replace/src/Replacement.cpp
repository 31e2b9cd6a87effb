#include "replace/Replacement.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "replace/Rights.h"

namespace replace {
namespace {

// How often a save looks at its file's name again when the file it found vanished from it
// between two steps (another saver's rename, as a FUSE file system tells it).
constexpr int kLooks = 8;

}  // namespace

int checkWrite(int folder, const char* leaf) {
    if (faccessat(folder, leaf, W_OK, AT_EACCESS) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    const int fd = openat(folder, leaf, O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == EWOULDBLOCK ? 0 : errno;
    close(fd);
    return 0;
}

bool appendOnlyFolder(const Destination& destination) {
    int flags = 0;
    return destination.listing() >= 0 && ioctl(destination.listing(), FS_IOC_GETFLAGS, &flags) == 0 &&
           (flags & FS_APPEND_FL) != 0;
}

bool mountPoint(const Destination& destination) {
#ifdef STATX_ATTR_MOUNT_ROOT
    // Asked of the file found, by its descriptor: another file may hold the name by now.
    struct statx sx;
    if (statx(destination.file(), "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx) == 0 &&
        (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT))
        return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
#endif
    struct stat folder;
    return fstat(destination.folder(), &folder) != 0 || folder.st_dev != destination.status().st_dev;
}

int syncFolder(const Destination& destination) {
    if (destination.listing() < 0) return EBADF;
    return fsync(destination.listing()) == 0 ? 0 : errno;
}

void Replacement::syncFolderAfterSave() {
    if (!settings_.syncFolder) return;
    const int error = syncFolder(destination_);
    // Some file systems cannot sync a folder (EINVAL): the name landed, and that is all
    // they can say.
    folderSyncError_ = error == EINVAL ? 0 : error;
}

int Replacement::takeTurn() {
    if (way_ != Way::kInPlace) return 0;
    int error = inPlace_.fd() >= 0 ? 0 : openInPlace();
    // Another file at the name after the wait (another saver's rename, a link taken away)
    // is not the file this save decided for: the save fails, as for a name taken before.
    if (error == 0 && destination_.exists()) error = inPlace_.takeTurn(destination_, settings_.turnWaitMs);
    return error_ = error;
}

int Replacement::openInPlace() {
    const int error = destination_.exists() ? inPlace_.open(destination_)
                                            : inPlace_.create(destination_, settings_.newFileMode);
    used_ = inPlace_.fd();
    return error_ = error;
}

bool onlyInPlace(const Destination& destination, char* reason, size_t size) {
    // A replace gives the file a new inode: it would change the owner of a file that
    // another user owns and split a file that has other names; a file mounted over
    // another, or in a folder that lets no name go, cannot be renamed over. A file that
    // is being renamed over can show no link at all: it has not several.
    const struct stat& old = destination.status();
    if (old.st_uid != geteuid()) {
        snprintf(reason, size, "owned by another user");
    } else if (old.st_nlink > 1) {
        snprintf(reason, size, "it has %lu links", static_cast<unsigned long>(old.st_nlink));
    } else if (mountPoint(destination)) {
        snprintf(reason, size, "it is a mount point");
    } else if (appendOnlyFolder(destination)) {
        snprintf(reason, size, "its folder is append-only");
    } else {
        return false;
    }
    return true;
}

Way Replacement::fail(int error, const char* reason) {
    error_ = error;
    snprintf(reason_, sizeof reason_, "%s", reason);
    return way_ = Way::kFailed;
}

Way Replacement::inPlace(const char* reason) {
    snprintf(reason_, sizeof reason_, "%s", reason);
    return way_ = Way::kInPlace;
}

Way Replacement::prepare(const char* path) {
    for (int look = 1;; ++look) {
        temporary_.discard();
        inPlace_.adopt(-1, false, false);
        error_ = folderSyncError_ = 0;
        taken_ = false;
        used_ = -1;
        reason_[0] = '\0';
        if (const int error = destination_.locate(path, settings_.followLinks)) return fail(error);
        bool vanished = false;
        const Way way = decide(look == kLooks, &vanished);
        if (!vanished) return way;
    }
}

Way Replacement::decide(bool lastLook, bool* vanished) {
    const Destination& d = destination_;
    const struct stat& old = d.status();
    const bool regular = d.exists() && S_ISREG(old.st_mode);
    // Only a regular file is saved; a link at the path too where links are not followed.
    if (d.standsForOpenFile() || (d.exists() && !regular && !(S_ISLNK(old.st_mode) && !settings_.followLinks)))
        return fail(EINVAL);
    // A replace asks only the folder for rights; the file's own must allow the write as
    // well, as they do for a plain write. A check that fails for another reason refuses
    // nothing: the in-place write's own open decides.
    char reason[sizeof reason_];
    reason[0] = '\0';
    if (regular) {
        const int rights = checkWrite(d.folder(), d.leaf());
        // The file found is gone from the name (another saver's rename, as FUSE tells it).
        if (rights == ENOENT && !lastLook) return lookAgain(vanished);
        if (rights == EACCES || rights == EPERM || rights == EROFS) return refuse(rights, "");
        if (rights != 0) snprintf(reason, sizeof reason, "its rights cannot be checked: %s", strerror(rights));
    }
    removeLeftovers(d, settings_.names, settings_.hooks);
    if (reason[0] != '\0' || (regular && onlyInPlace(d, reason, sizeof reason))) return inPlaceInto(reason);
    // Anything else at the name (a link, where links are not followed) in a folder that lets
    // no name go can be neither replaced nor written over: a temporary made for it could
    // not be removed either.
    if (d.exists() && !regular && appendOnlyFolder(d)) return fail(EPERM, "its folder is append-only");
    // A new name in a folder that lets no name go: the file itself is created there.
    if (!d.exists() && appendOnlyFolder(d)) return inPlace("its folder is append-only");
    TemporaryFailure failure;
    if (temporary_.make(d, settings_.names, settings_.newFileMode, settings_.hooks, &failure, settings_.nameAtCommit))
        return way_ = Way::kReplace;
    if (failure.inPlace && regular) return inPlaceInto(failure.reason);
    // The old file's attributes were no longer there to read: another file took its name.
    if (failure.error == ENOENT && d.exists() && !lastLook) return lookAgain(vanished);
    // A new name that no temporary's name beside it can fit: the file itself is created.
    if (!d.exists() && !failure.taken && (failure.error == ENAMETOOLONG || failure.error == EEXIST))
        return inPlace("no temporary file's name fits beside it");
    taken_ = failure.taken;
    return fail(failure.error, failure.reason);
}

Way Replacement::lookAgain(bool* vanished) {
    temporary_.discard();
    *vanished = true;
    return way_ = Way::kFailed;
}

Way Replacement::refuse(int error, const char* why) {
    error_ = error;
    // The file named, for the log: its path as found (cut to leave room for why).
    char path[PATH_MAX];
    const char* named = destination_.pathOf(destination_.leaf(), path, sizeof path) ? path : destination_.leaf();
    snprintf(reason_, sizeof reason_, "%.120s%s", named, why);
    return way_ = Way::kRefused;
}

Way Replacement::inPlaceInto(const char* reason) {
    // The kernel would refuse the open that creates it: another user's file planted in a
    // sticky folder others can write.
    if (creatingOpenRefused(destination_))
        return refuse(EACCES, ": another user's file in a shared sticky folder (fs.protected_regular)");
    return inPlace(reason);
}

int Replacement::save(const void* data, size_t size) {
    int error = way_ == Way::kInPlace ? takeTurn() : 0;
    if (error != 0) return error_ = error;
    if (way_ == Way::kReplace) {
        used_ = temporary_.fd();
        error = writeAll(temporary_.fd(), data, size, nullptr, settings_.syncData);
        if (error == 0 && settings_.syncData && fsync(temporary_.fd()) != 0) error = errno;
        if (error == 0) error = temporary_.commit(destination_, settings_.hooks);
        if (error == kNameTaken) snprintf(reason_, sizeof reason_, "another file took the temporary file's name");
        temporary_.discard();
        // Once renamed, the save has landed: a folder that cannot be synced changes that not.
        if (error == 0) syncFolderAfterSave();
    } else if (way_ == Way::kInPlace) {
        const bool created = inPlace_.createdUnnamed();
        error = inPlace_.reserve(size);
        if (error == 0) error = inPlace_.write(data, size, settings_.syncData);
        // A new file linked under its name: the name is synced as a rename's would be.
        if (error == 0 && created) syncFolderAfterSave();
    } else {
        error = error_ != 0 ? error_ : EINVAL;
    }
    return error_ = error;
}

}  // namespace replace
