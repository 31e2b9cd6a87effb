#include "replace/InPlaceWrite.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "replace/Rights.h"

namespace replace {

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

InPlaceWrite::~InPlaceWrite() { close(); }

int InPlaceWrite::close() {
    int error = 0;
    if (owned_ && fd_ >= 0 && ::close(fd_) != 0) error = errno;
    fd_ = -1;
    owned_ = false;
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
    return 0;
}

int InPlaceWrite::create(const Destination& destination, unsigned mode) {
    close();
    changed_ = reserved_ = false;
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
    changed_ = reserved_ = false;
}

int InPlaceWrite::reserve(size_t size) {
    if (!regular_) return 0;
    struct stat st;
    if (fstat(fd_, &st) != 0) return errno;
    oldSize_ = st.st_size;
    const off_t wanted = static_cast<off_t>(size);
    if (wanted <= oldSize_) return 0;
    if (fallocate(fd_, 0, oldSize_, wanted - oldSize_) != 0) {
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
    int error = 0;
    if (reserved_ && regular_ && fd_ >= 0 && ftruncate(fd_, oldSize_) != 0) error = errno;
    reserved_ = false;
    return error;
}

int InPlaceWrite::write(const void* data, size_t size, bool sync) {
    if (regular_ && !reserved_) {
        struct stat st;
        if (fstat(fd_, &st) != 0) return errno;
        oldSize_ = st.st_size;
    }
    size_t written = 0;
    int error = regular_ && lseek(fd_, 0, SEEK_SET) < 0 ? errno : 0;
    if (error == 0) error = writeAll(fd_, data, size, &written);
    if (error == 0 && regular_) {
        struct stat st;
        const off_t length = static_cast<off_t>(size);
        // A file of that length already needs no cut, and a refused cut of one is none.
        if (fstat(fd_, &st) == 0 && st.st_size != length && ftruncate(fd_, length) != 0) {
            error = errno;
            if (fstat(fd_, &st) == 0 && st.st_size == length) error = 0;
        }
    }
    if (error == 0 && sync && regular_ && fsync(fd_) != 0) error = errno;
    // Nothing written leaves the file as it was, once the room taken is given back.
    if (error != 0 && regular_) changed_ = written > 0 || ftruncate(fd_, oldSize_) != 0;
    reserved_ = false;
    const int closing = close();
    if (error == 0 && closing != 0) {
        error = closing;
        changed_ = regular_;
    }
    return error;
}

}  // namespace replace
