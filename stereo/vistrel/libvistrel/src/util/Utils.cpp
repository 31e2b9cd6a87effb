#define LOG_TAG "Vistrel/Utils"

#include "util/Utils.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cutils/trace.h>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <log/log.h>
#include <png.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "BufferManager.h"
#include "util/NumberText.h"

namespace stereo {

namespace {

bool markerPresent(const std::string& path) {
    return !path.empty() && Utils::isFileExist(path.c_str()) == 0;
}

// Makes sure the directory part of `path` exists; only its last level is created.
void ensureParentDir(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return;
    Utils::checkOrCreateDir(path.substr(0, slash).c_str());
}

// Writes all bytes from the file's current offset. Large files are written in chunks
// whose write-back starts at once, so that the disk works while the rest is copied and
// the closing fsync has less left to wait for.
bool writeAll(int fd, const uint8_t* data, size_t size) {
    constexpr size_t kChunk = 4u << 20;
    off_t written = lseek(fd, 0, SEEK_CUR);
    while (size > 0) {
        const ssize_t n = ::write(fd, data, std::min(size, kChunk));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
#ifdef SYNC_FILE_RANGE_WRITE
        if (written >= 0) sync_file_range(fd, written, n, SYNC_FILE_RANGE_WRITE);  // a hint: failure changes nothing
#endif
        if (written >= 0) written += n;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void syncDirectory(const std::string& dir) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    if (fsync(fd) != 0) ALOGW("<writeBufferToFile> cannot sync directory, error: %s ", strerror(errno));
    close(fd);
}

// A temporary file of `target` is ".<name>.tmp-<r>" beside it, <r> a random number of 16
// hexadecimal digits: no name is ever made twice, by this process or another (pids
// repeat across PID namespaces and NFS clients), so a name found in the folder always
// means the same file. Builds before named them ".<name>.tmp-<pid>-<n>"; their leftovers
// are removed as well. Its writer holds a lock on it (flock) from before any cleanup can
// see it to its rename; the kernel drops the lock when the writer dies.
std::string temporaryPrefix(const std::string& target) {
    const size_t slash = target.rfind('/');
    return "." + (slash == std::string::npos ? target : target.substr(slash + 1)) + ".tmp-";
}

// The folder of `target`, for opening.
std::string folderOf(const std::string& target) {
    const size_t slash = target.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
}

// A number as the writer writes it (decimal, no sign, no leading zero) that ends at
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

constexpr size_t kRandomDigits = 16;

// True for what follows the prefix in the name of a temporary file: the random number,
// or the pid and count of an earlier build.
bool isTemporarySuffix(const char* rest) {
    size_t digits = 0;
    while (digits < kRandomDigits && ((rest[digits] >= '0' && rest[digits] <= '9') ||
                                      (rest[digits] >= 'a' && rest[digits] <= 'f')))
        ++digits;
    if (digits == kRandomDigits && rest[digits] == '\0') return true;
    unsigned long long pid = 0, count = 0;
    return parseCount(rest, '-', &pid) && parseCount(rest, '\0', &count) && pid != 0 && pid <= INT_MAX;
}

// Removes the temporary `name` in the folder `dir` when its writer is gone: it is a
// regular file (a link is not followed, nothing else is opened) that no writer holds
// locked. The pid in an earlier build's name says nothing here: in another PID namespace,
// or on another NFS client, it names another process or none. The lock taken (shared, so
// that a writer locking it at this moment finds it taken) is held until the name is gone,
// and the name must still be the file that was locked; no other file takes the name
// between the check and the removal, as no name is made twice.
void removeIfUnlocked(int dir, const std::string& folder, const char* name) {
    struct stat seen;
    if (fstatat(dir, name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode)) return;
    const int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;  // another user's, or already gone: left to others
    struct stat locked, now;
    if (fstat(fd, &locked) == 0 && locked.st_dev == seen.st_dev && locked.st_ino == seen.st_ino &&
        flock(fd, LOCK_SH | LOCK_NB) == 0 && fstatat(dir, name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == locked.st_dev && now.st_ino == locked.st_ino) {
        Utils::atSaveStep(Utils::SaveStep::kLeftoverChecked, folder + "/" + name);
        unlinkat(dir, name, 0);
    }
    close(fd);
}

// Removes the temporary files that writes of `target` left behind when their writer
// ended between creating the temporary and renaming it (killed, or past a file size
// limit): those whose lock no writer holds any more. The temporaries of a live writer,
// in this process or another, and every name of another form are left alone.
void removeLeftoverTemporaries(const std::string& target) {
    const std::string prefix = temporaryPrefix(target);
    const std::string folder = folderOf(target);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return;
    }
    while (const dirent* entry = readdir(dir)) {
        if (strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0) continue;
        if (isTemporarySuffix(entry->d_name + prefix.size())) removeIfUnlocked(fd, folder, entry->d_name);
    }
    closedir(dir);
}

// Locks the new temporary file `fd` at `path` for its writer. False when a cleanup got
// there first: it holds the lock, or has removed the name already. A file system that
// takes no locks leaves the temporary unlocked; no cleanup can lock it there either.
bool lockTemporary(int fd, const std::string& path) {
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return errno != EWOULDBLOCK && errno != EINTR;
    struct stat mine, named;
    return fstat(fd, &mine) == 0 && lstat(path.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
           mine.st_ino == named.st_ino;
}

// A name for a new temporary file of `target`, in its folder.
std::string freshTemporaryName(const std::string& target) {
    uint64_t random;
    arc4random_buf(&random, sizeof random);
    char digits[kRandomDigits + 1];
    snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(random));
    const size_t slash = target.rfind('/');
    return (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + temporaryPrefix(target) +
           digits;
}

// How often a temporary file is tried before the write gives up: a name that exists
// already, or a named temporary that a cleanup took before its lock.
constexpr int kTemporaryTries = 16;

// Opens a new temporary file next to `target`, locked for this writer before any cleanup
// can find it: made without a name, locked, then linked under a fresh one. Where the
// folder has no unnamed files, or refuses the link, it is made under a fresh name and
// then locked; a cleanup that runs between the two takes it, and another is made. -1 with
// errno when none can be made; `lost` then tells whether every one made was taken.
int openTemporary(const std::string& target, std::string* tmpPath, bool* lost) {
    *lost = false;
    int fd = open(folderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
        Utils::atSaveStep(Utils::SaveStep::kTemporaryMade, std::string());
        flock(fd, LOCK_EX | LOCK_NB);  // nobody else can reach it; a file system without locks leaves it unlocked
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        for (int attempt = 0; attempt < kTemporaryTries; ++attempt) {
            *tmpPath = freshTemporaryName(target);
            if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, tmpPath->c_str(), AT_SYMLINK_FOLLOW) == 0) return fd;
            if (errno != EEXIST) break;
        }
        close(fd);
    }
    int made = 0, taken = 0;
    for (int attempt = 0; attempt < kTemporaryTries; ++attempt) {
        *tmpPath = freshTemporaryName(target);
        fd = open(tmpPath->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return fd;
        if (fd < 0) continue;
        ++made;
        Utils::atSaveStep(Utils::SaveStep::kTemporaryMade, *tmpPath);
        if (lockTemporary(fd, *tmpPath)) return fd;
        close(fd);
        unlink(tmpPath->c_str());  // the cleanup that took it may have left it; the name is no other file's
        ++taken;
    }
    *lost = made > 0 && taken == made;
    errno = EEXIST;
    return -1;
}

// Gives the new file `fd` the group, mode and extended attributes of the file `old` it
// is to replace. False, with the reason, when one of them cannot be kept.
bool keepsRights(int fd, const std::string& target, const struct stat& old, std::string* reason) {
    struct stat now;
    if (fstat(fd, &now) != 0 || (now.st_gid != old.st_gid && fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0)) {
        *reason = "its group cannot be kept";
        return false;
    }
    if (fchmod(fd, old.st_mode & 07777) != 0) {
        *reason = "its mode cannot be kept";
        return false;
    }
    ssize_t length = listxattr(target.c_str(), nullptr, 0);
    std::vector<char> names(length > 0 ? static_cast<size_t>(length) + 1 : 1, '\0');
    if (length > 0) length = listxattr(target.c_str(), names.data(), names.size() - 1);
    if (length < 0) {
        if (errno == ENOTSUP) return true;  // a file system without them
        *reason = "its attributes cannot be read";
        return false;
    }
    std::vector<char> value, present;
    for (const char* name = names.data(); name < names.data() + length; name += strlen(name) + 1) {
        const ssize_t size = getxattr(target.c_str(), name, nullptr, 0);
        if (size >= 0) {
            value.resize(static_cast<size_t>(size) + 1);
            const ssize_t got = getxattr(target.c_str(), name, value.data(), static_cast<size_t>(size));
            // A new file may already carry the same attribute (a security label).
            present.resize(value.size());
            const ssize_t has = fgetxattr(fd, name, present.data(), present.size());
            if (got >= 0 && ((has == got && memcmp(present.data(), value.data(), static_cast<size_t>(got)) == 0) ||
                             fsetxattr(fd, name, value.data(), static_cast<size_t>(got), 0) == 0))
                continue;
        }
        *reason = std::string("its attribute ") + name + " cannot be kept";
        return false;
    }
    return true;
}

// Writes `data` to the new file `fd` at `tmp` and renames it over `target`. On failure
// the temporary file is removed and `target` stays as it was. A second descriptor of the
// same open file keeps the temporary's lock from the checked close of `fd` until the
// rename is done.
bool replaceWith(int fd, const std::string& tmp, const std::string& target, const StereoBuffer& data,
                 bool replacing) {
    bool ok = writeAll(fd, data.data, data.size) && fsync(fd) == 0;
    int error = ok ? 0 : errno;
    const int lock = ok ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (ok && lock < 0) {
        ok = false;
        error = errno;
    }
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok) Utils::atSaveStep(Utils::SaveStep::kBeforeRename, tmp);
    if (ok && rename(tmp.c_str(), target.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ALOGE("<writeBufferToFile> write fail, error: %s ", strerror(error));
        unlink(tmp.c_str());
    }
    if (lock >= 0) close(lock);
    if (!ok) return false;
    syncDirectory(folderOf(target));
    if (replacing) ALOGI("<writeBufferToFile> %s replaced", target.c_str());
    return true;
}

// What opening `path` for writing meets: 0, or the error. The kernel answers as it will
// for the write itself, with the effective ids and capabilities, ACLs, a read-only mount
// and the security module (access() answers for the real ids). Nothing in the file
// changes, and a FIFO does not make it wait. Another process's lease on the file
// (EWOULDBLOCK: its holder is told to give it up) is met only once every check of the
// rights has passed: the file may be written.
int writeRights(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == EWOULDBLOCK ? 0 : errno;
    close(fd);
    return 0;
}

// Overwrites the regular file `target` (described by `old`) with `data` and cuts it to
// the new length. Room beyond the old length is reserved first, so that a full disk
// stops the write before the first byte changes.
bool writeInPlace(const std::string& target, const StereoBuffer& data, const struct stat& old,
                  const std::string& reason) {
    ALOGI("<writeBufferToFile> %s written in place: %s", target.c_str(), reason.c_str());
    const int fd = open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        ALOGE("<writeBufferToFile> write fail, error: %s ", strerror(errno));
        return false;
    }
    struct stat now;
    bool ok = fstat(fd, &now) == 0 && now.st_dev == old.st_dev && now.st_ino == old.st_ino;
    int error = ok ? 0 : EBUSY;  // the file was replaced meanwhile
    if (ok && data.size > static_cast<uint64_t>(now.st_size) &&
        fallocate(fd, 0, now.st_size, static_cast<off_t>(data.size - now.st_size)) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS) {
        ok = false;
        error = errno;
    }
    if (ok && !(writeAll(fd, data.data, data.size) && ftruncate(fd, static_cast<off_t>(data.size)) == 0 &&
                fsync(fd) == 0)) {
        ok = false;
        error = errno;
    }
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) ALOGE("<writeBufferToFile> write fail, error: %s ", strerror(error));
    return ok;
}

// libpng's output callback: appends to a byte vector.
void appendPngChunk(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    bool failed = false;
    try {
        out->insert(out->end(), data, data + length);
    } catch (...) {
        failed = true;
    }
    if (failed) png_error(png, "out of memory");
}

void flushNothing(png_structp) {}

// The part of the encoding that libpng may leave by longjmp: everything with a
// destructor is made by the caller before.
bool writePng(png_structp png, png_infop info, int width, int height, png_bytepp rows,
              std::vector<uint8_t>* out) {
    if (setjmp(png_jmpbuf(png))) {
        ALOGE("setjmp(png_jmpbuf(png_ptr) failed");
        return false;
    }
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, rows);
    png_set_write_fn(png, out, appendPngChunk, flushNothing);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    return true;
}

}  // namespace

bool Utils::ENABLE_BUFFER_DUMP = markerPresent(Utils::dumpRootPath());
bool Utils::ENABLE_GDEPTH = markerPresent(Utils::gdepthMarkerPath());

int Utils::isFileExist(const char* path) {
    if (path == nullptr) return -1;
    return access(path, F_OK) == 0 ? 0 : -1;
}

int Utils::isDirExist(const char* path) {
    if (path == nullptr) return -1;
    DIR* dir = opendir(path);
    if (dir == nullptr) return -1;
    closedir(dir);
    return 0;
}

int Utils::checkOrCreateDir(const char* path) {
    if (path == nullptr) return -1;
    if (isDirExist(path) == 0) return 0;
    return mkdir(path, 0700) == 0 ? 0 : -1;
}

void Utils::int2str(const int& value, std::string& out) { out = NumberText::formatInt(value); }

void Utils::d2str(const double& value, std::string& out) { out = NumberText::formatDouble(value); }

std::string Utils::buffer2Str(const StereoBuffer& buffer) { return buffer2Str(buffer, 0, buffer.size); }

std::string Utils::buffer2Str(const StereoBuffer& buffer, unsigned length) {
    return buffer2Str(buffer, 0, length);
}

std::string Utils::buffer2Str(const StereoBuffer& buffer, unsigned offset, unsigned length) {
    if (buffer.data == nullptr || offset >= buffer.size) return std::string();
    const unsigned n = std::min(length, buffer.size - offset);
    return std::string(reinterpret_cast<const char*>(buffer.data) + offset, n);
}

std::string Utils::intToHexString(int value) {
    char text[16];
    snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

void Utils::readFileToBuffer(const std::string& path, StereoBuffer& out) {
    readRegularFile(path, [](uint32_t size) {
        StereoBuffer buffer;
        BufferManager::createBuffer(size, buffer);
        return buffer.data;
    }, out);
}

void Utils::readRegularFile(const std::string& path, const std::function<uint8_t*(uint32_t)>& allocate,
                            StereoBuffer& out) {
    if (isFileExist(path.c_str()) != 0) return;
    android::ScopedTrace trace(ATRACE_TAG_ALWAYS, ">>>>Utils-readFileToBuffer");
    // Non-blocking, so that a FIFO or device cannot stall the caller; only regular
    // files are read.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        ALOGE("<readFileToBuffer> read fail, error: %s ", strerror(errno));
        return;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        ALOGE("<readFileToBuffer> cannot stat file, error: %s ", strerror(errno));
        close(fd);
        return;
    }
    if (!S_ISREG(st.st_mode) || st.st_size < 0 || static_cast<uint64_t>(st.st_size) > UINT32_MAX) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : S_ISREG(st.st_mode) ? EFBIG : EINVAL;
        ALOGE("<readFileToBuffer> read fail, error: %s ", strerror(error));
        close(fd);
        return;
    }
    const uint32_t size = static_cast<uint32_t>(st.st_size);
    uint8_t* bytes = nullptr;
    try {
        bytes = allocate(size);
    } catch (...) {
        close(fd);
        throw;
    }
    uint32_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<uint32_t>(n);
    }
    close(fd);
    if (done != size) {
        ALOGE("<readFileToBuffer> short read, %u of %u bytes", done, size);
        return;
    }
    out = StereoBuffer(bytes, size);
}

bool Utils::writeBufferToFile(const std::string& path, const StereoBuffer& data) {
    if (data.isEmpty()) return false;
    android::ScopedTrace trace(ATRACE_TAG_ALWAYS, ">>>>Utils-writeBufferToFile");
    ensureParentDir(path);

    // Write the file a symbolic link points to, not the link.
    std::string target = path;
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) != nullptr) target = resolved;
    struct stat old;
    const bool exists = stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        ALOGE("<writeBufferToFile> write fail, error: %s ", strerror(EINVAL));
        return false;
    }
    // A replace asks only the folder for rights; the file's own must allow the write as
    // well, as they do for a plain write: a file the caller may not write stays as it is.
    // The check opens the file for writing as the write would (faccessat with AT_EACCESS
    // fails with EINVAL on the device). A check that fails for another reason refuses
    // nothing: the in-place write's own open decides.
    const int rights = exists ? writeRights(target) : 0;
    if (rights == EACCES || rights == EPERM || rights == EROFS) {
        ALOGE("<writeBufferToFile> write fail, error: %s ", strerror(rights));
        return false;
    }

    removeLeftoverTemporaries(target);

    // A replace gives the file a new inode: it would change the owner of a file that
    // another user owns and split a file that has other names, so such a file is
    // written in place. So is a file whose rights could not be checked. A file that is
    // being renamed over can show no link at all: it has not several.
    std::string inPlace;
    if (rights != 0) {
        inPlace = std::string("its rights cannot be checked: ") + strerror(rights);
    } else if (exists && old.st_uid != geteuid()) {
        inPlace = "owned by another user";
    } else if (exists && old.st_nlink > 1) {
        inPlace = "it has " + std::to_string(old.st_nlink) + " links";
    } else {
        std::string tmp;
        bool lost = false;
        const int fd = openTemporary(target, &tmp, &lost);
        if (fd < 0 && lost) {
            // Writing in place instead would let readers see a half-written photo.
            ALOGE("<writeBufferToFile> write fail, error: %s ", "each temporary file was taken before its lock");
            return false;
        }
        if (fd < 0) {
            if (!exists) {
                ALOGE("<writeBufferToFile> write fail, error: %s ", strerror(errno));
                return false;
            }
            inPlace = std::string("no temporary file: ") + strerror(errno);
        } else if (exists && !keepsRights(fd, target, old, &inPlace)) {
            close(fd);
            unlink(tmp.c_str());
        } else {
            return replaceWith(fd, tmp, target, data, exists);
        }
    }
    return writeInPlace(target, data, old, inPlace);
}

void Utils::writeStringToFile(const std::string& path, const std::string& text) {
    if (text.empty()) return;
    ensureParentDir(path);
    std::ofstream out(path, std::ios::out | std::ios::trunc | std::ios::binary);
    out << text;
}

std::string Utils::getFileNameFromPath(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void Utils::encodePng(const StereoBuffer& gray, int width, int height, StereoBuffer& out) {
    const uint64_t pixels = width > 0 && height > 0 ? uint64_t(width) * uint64_t(height) : 0;
    if (pixels == 0 || gray.data == nullptr || pixels > gray.size || 4 * pixels >= (uint64_t(1) << 31)) {
        ALOGE("<encodePng> invalid image, width: %d, height: %d, buffer size: %u", width, height, gray.size);
        return;
    }
    png_structp png = png_create_write_struct("1.6.25", nullptr, nullptr, nullptr);
    if (png == nullptr) {
        ALOGE("png_create_write_struct fail");
        return;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        ALOGE("png_create_info_struct fail");
        png_destroy_write_struct(&png, nullptr);
        return;
    }
    // The depth value travels in the alpha channel; red, green and blue stay 0xFF.
    std::vector<uint8_t> rgba(static_cast<size_t>(4 * pixels), 0xFF);
    for (uint64_t i = 0; i < pixels; ++i) rgba[4 * i + 3] = gray.data[i];
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) rows[y] = rgba.data() + size_t(y) * size_t(width) * 4;
    std::vector<uint8_t> encoded;
    encoded.reserve(static_cast<size_t>(pixels) + 1024);
    const bool ok = writePng(png, info, width, height, rows.data(), &encoded);
    png_destroy_write_struct(&png, &info);
    if (!ok) return;
    StereoBuffer result;
    BufferManager::createBuffer(static_cast<uint32_t>(encoded.size()), result);
    memcpy(result.data, encoded.data(), encoded.size());
    out = result;
}

std::string Utils::dumpRootPath() {
    const std::string root = storageRoot();
    return root.empty() ? std::string() : root + "/dumpJps";
}

std::string Utils::gdepthMarkerPath() {
    const std::string root = storageRoot();
    const size_t start = root.find_first_not_of('/');
    if (start == std::string::npos) return std::string();
    return root.substr(start) + "/ENABLE_GDEPTH";
}

std::string Utils::dumpFolder(const std::string& debugDir) {
    const std::string root = dumpRootPath();
    if (root.empty()) return std::string();
    const bool safe = !debugDir.empty() && debugDir != "." && debugDir != ".." &&
                      debugDir.find('/') == std::string::npos &&
                      debugDir.find('\0') == std::string::npos;
    return root + "/" + (safe ? debugDir : std::string("unnamed")) + "/";
}

}  // namespace stereo
