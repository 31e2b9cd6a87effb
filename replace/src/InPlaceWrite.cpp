#include "replace/InPlaceWrite.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "replace/Rights.h"

namespace replace {
namespace {

// Whether a file of `size` bytes is within this process's file size limit: a write past it
// stops partway (EFBIG), so it is refused before the first byte changes. 0 or EFBIG.
int withinSizeLimit(size_t size) {
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
    return static_cast<unsigned long long>(size) > static_cast<unsigned long long>(limit.rlim_cur) ? EFBIG : 0;
}

// Milliseconds on the monotonic clock.
long long nowMs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Takes the exclusive lock on the open file, asking again after pauses that grow from 1 ms
// to 50 ms, for at most `waitMs`: a blocking flock would wait as long as any reader holds
// the file. 0, kInUse past the bound, or another error (none where the file system has
// no locks: the file is then written unlocked).
int lockWithin(int fd, int waitMs) {
    const long long deadline = nowMs() + (waitMs > 0 ? waitMs : 0);
    long pauseMs = 1;
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL ? 0 : errno;
        const long long left = deadline - nowMs();
        if (left <= 0) return kInUse;
        const long long pause = pauseMs < left ? pauseMs : left;
        const struct timespec wait = {static_cast<time_t>(pause / 1000), static_cast<long>(pause % 1000) * 1000000};
        nanosleep(&wait, nullptr);
        if (pauseMs < 50) pauseMs *= 2;
    }
}

// Cuts the file to `length`; a cut that the file system refuses where the file has that
// length already is none (some refuse even that). 0 or the error.
int cutTo(int fd, off_t length) {
    if (ftruncate(fd, length) == 0) return 0;
    const int error = errno;
    struct stat st;
    return fstat(fd, &st) == 0 && st.st_size == length ? 0 : error;
}

}  // namespace

int writeAll(int fd, const void* data, size_t size, size_t* written, bool startWriteBack) {
    constexpr size_t kChunk = size_t(4) << 20;
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    off_t at = startWriteBack && size > kChunk ? lseek(fd, 0, SEEK_CUR) : -1;
    int error = 0;
    while (done < size) {
        const size_t chunk = size - done < kChunk ? size - done : kChunk;
        const ssize_t n = ::write(fd, bytes + done, chunk);
        if (n > 0) {
#ifdef SYNC_FILE_RANGE_WRITE
            if (at >= 0) sync_file_range(fd, at, n, SYNC_FILE_RANGE_WRITE);  // a hint: failure changes nothing
#endif
            if (at >= 0) at += n;
            done += static_cast<size_t>(n);
            continue;
        }
        if (n == 0) {
            error = EIO;
            break;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // A descriptor someone else made non-blocking (standard output): wait until it
            // takes more.
            struct pollfd ready = {fd, POLLOUT, 0};
            if (poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
        }
        error = errno;
        break;
    }
    if (written != nullptr) *written = done;
    return error;
}

int linkUnnamed(int fd, int folder, const char* name) {
    char self[32];
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (linkat(AT_FDCWD, self, folder, name, AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != ENOENT) return errno;
    return linkat(fd, "", folder, name, AT_EMPTY_PATH) == 0 ? 0 : errno;
}

InPlaceWrite::~InPlaceWrite() { close(); }

int InPlaceWrite::close() {
    int error = 0;
    if (owned_ && fd_ >= 0 && ::close(fd_) != 0) error = errno;
    fd_ = -1;
    owned_ = false;
    opened_ = locked_ = false;
    return error;
}

int InPlaceWrite::open(const Destination& destination) {
    close();
    changed_ = reserved_ = false;
    if (creatingOpenRefused(destination)) return EACCES;
    // Nothing but the file found is opened: not another user's FIFO or device put there since.
    struct stat named;
    const struct stat& found = destination.status();
    if (fstatat(destination.folder(), destination.leaf(), &named, AT_SYMLINK_NOFOLLOW) == 0 && !sameFile(named, found))
        return kNameTaken;
    const int fd = openat(destination.folder(), destination.leaf(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat now;
    if (fstat(fd, &now) != 0) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    if (!sameFile(now, found)) {
        ::close(fd);
        return kNameTaken;  // another file took the name meanwhile
    }
    adopt(fd, S_ISREG(now.st_mode), true);
    opened_ = regular_;
    return 0;
}

int InPlaceWrite::takeTurn(const Destination& destination, int waitMs) {
    if (!opened_ || locked_ || fd_ < 0) return 0;
    if (const int error = lockWithin(fd_, waitMs)) return error;
    locked_ = true;
    // Held until the file is closed, after its last byte and its sync. The wait may have
    // let another saver put another file at the name, or take a link away.
    struct stat named;
    if (fstatat(destination.folder(), destination.leaf(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !sameFile(named, destination.status())) {
        flock(fd_, LOCK_UN);
        locked_ = false;
        return kNameTaken;
    }
    return 0;
}

int InPlaceWrite::create(const Destination& destination, unsigned mode) {
    close();
    changed_ = reserved_ = unnamed_ = false;
    // Unnamed until write() has put every byte in it; a name taken meanwhile fails then.
    const int made = openat(destination.folder(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (made >= 0) {
        struct stat named;
        if (fstatat(destination.folder(), destination.leaf(), &named, AT_SYMLINK_NOFOLLOW) == 0) {
            ::close(made);
            return kNameTaken;
        }
        adopt(made, true, true);
        unnamed_ = true;
        folder_ = destination.folder();
        snprintf(leaf_, sizeof leaf_, "%s", destination.leaf());
        return 0;
    }
    // A file system without unnamed files (EOPNOTSUPP, or EISDIR/EINVAL from an older
    // kernel): the file is created under its name, and shows there while it is written.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
    const int fd = openat(destination.folder(), destination.leaf(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0) return errno;
    adopt(fd, true, true);
    return 0;
}

void InPlaceWrite::adopt(int fd, bool regular, bool owned) {
    close();
    fd_ = fd;
    regular_ = regular;
    owned_ = owned;
    changed_ = reserved_ = unnamed_ = opened_ = locked_ = false;
}

int InPlaceWrite::reserve(size_t size) {
    if (!regular_) return 0;
    if (const int error = withinSizeLimit(size)) return error;
    // Room for every byte, not only for the growth: a hole in the file needs it for the
    // bytes within the old length too. Where the room is there already, this takes
    // nothing. The size stays, and so do the bytes: the room past the end is held beyond
    // it until the write. The length is not read here: the file may be another writer's
    // until this one's turn.
    const off_t wanted = static_cast<off_t>(size);
    if (wanted == 0) return 0;
    if (fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, wanted) != 0) {
        if (errno == EOPNOTSUPP || errno == ENOSYS) return 0;  // nothing to reserve with: the write decides
        const int error = errno;
        reserved_ = true;  // what fallocate took before it failed
        release();
        return error;
    }
    reserved_ = true;
    return 0;
}

int InPlaceWrite::release() {
    if (!reserved_) return 0;
    reserved_ = false;
    if (!regular_ || fd_ < 0) return 0;
    // A cut to the length the file has gives back the room held past its end; the length
    // is read and the file cut only within this writer's turn. Where the turn is not held
    // already, it is taken if it can be at once (the file's own descriptor: a file this
    // writer opened or created); where another holds it, the room stays past the end
    // until the file's next cut.
    const bool taken = !locked_;
    if (taken && (!owned_ || lockWithin(fd_, 0) != 0)) return 0;
    struct stat st;
    const int error = fstat(fd_, &st) == 0 ? cutTo(fd_, st.st_size) : errno;
    if (taken) flock(fd_, LOCK_UN);
    return error;
}

int InPlaceWrite::write(const void* data, size_t size, bool sync) {
    if (regular_) {
        if (const int error = withinSizeLimit(size)) {
            release();
            close();
            return error;
        }
    }
    if (unnamed_) return writeUnnamed(data, size, sync);
    // The length the file has in this writer's turn: what a write that fails before its
    // first byte leaves.
    off_t oldSize = 0;
    if (regular_) {
        struct stat st;
        if (fstat(fd_, &st) != 0) return errno;
        oldSize = st.st_size;
    }
    size_t written = 0;
    int error = regular_ && lseek(fd_, 0, SEEK_SET) < 0 ? errno : 0;
    if (error == 0) error = writeAll(fd_, data, size, &written);
    if (error == 0 && regular_) {
        struct stat st;
        const off_t length = static_cast<off_t>(size);
        // A file of that length already needs no cut.
        if (fstat(fd_, &st) == 0 && st.st_size != length) error = cutTo(fd_, length);
    }
    if (error == 0 && sync && regular_ && fsync(fd_) != 0) error = errno;
    // Nothing written leaves the file as it was, once the room taken is given back.
    if (error != 0 && regular_) changed_ = written > 0 || ftruncate(fd_, oldSize) != 0;
    reserved_ = false;
    const int closing = close();
    if (error == 0 && closing != 0) {
        error = closing;
        changed_ = regular_;
    }
    return error;
}

// A new file, written and synced while it has no name, then linked under its name: no
// reader and no crash ever finds it there partly written. Nothing shows under the name
// unless the save succeeds.
int InPlaceWrite::writeUnnamed(const void* data, size_t size, bool sync) {
    int error = writeAll(fd_, data, size, nullptr);
    if (error == 0 && sync && fsync(fd_) != 0) error = errno;
    // The close is checked before the file has a name (some file systems report a failed
    // write back only there); a second descriptor keeps the file for its link.
    const int kept = error == 0 ? fcntl(fd_, F_DUPFD_CLOEXEC, 0) : -1;
    if (error == 0 && kept < 0) error = errno;
    const int closing = close();
    if (error == 0) error = closing;
    if (error == 0) error = linkUnnamed(kept, folder_, leaf_);
    if (kept >= 0) ::close(kept);
    changed_ = false;
    unnamed_ = false;
    return error;
}

}  // namespace replace
