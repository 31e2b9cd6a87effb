// Parameters, the soft-iron matrix and the calibration file.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log_texts.h"
#include "state.h"
#include "velmormag.h"

using namespace velmor;

namespace {

// Soft-iron correction, row-major; applied to a raw sample as a row vector on the left.
const float kSoftIron[9] = {
    0.99921f, 0.11521f, -0.10464f,  //
    0.03957f, 0.85821f, 0.44713f,   //
    -0.00219f, -0.00912f, 0.75018f,
};

constexpr int kLineBufferSize = 1024;

// Writes all of buf, retrying interrupted and partial writes.
bool WriteAll(int fd, const char* buf, size_t len) {
    while (len > 0) {
        const ssize_t n = write(fd, buf, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        buf += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// A temporary file of the calibration file is "<name>.tmp.<r>" beside it, <r> a random
// number of 16 hexadecimal digits: no name is ever made twice, by this process or another
// (pids repeat across PID namespaces and NFS clients), so a name found in the folder
// always means the same file. Builds before named them "<name>.tmp.<pid>.<n>"; their
// leftovers are removed as well. Its saver holds a lock on it (flock) from before any
// cleanup can see it to its rename; the kernel drops the lock when the saver dies.
constexpr char kTempInfix[] = ".tmp.";
constexpr size_t kTempInfixLength = sizeof kTempInfix - 1;
constexpr size_t kRandomDigits = 16;

// A number as the saver writes it (decimal, no sign, no leading zero) that ends at
// `end`, or at the end of `text` for '\0'; false otherwise. `text` moves past `end`.
bool ParseCount(const char*& text, char end, unsigned long long* value) {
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

// True for what follows the infix in the name of a temporary file: the random number,
// or the pid and count of an earlier build.
bool IsTempSuffix(const char* rest) {
    size_t digits = 0;
    while (digits < kRandomDigits && ((rest[digits] >= '0' && rest[digits] <= '9') ||
                                      (rest[digits] >= 'a' && rest[digits] <= 'f')))
        ++digits;
    if (digits == kRandomDigits && rest[digits] == '\0') return true;
    unsigned long long pid = 0, count = 0;
    return ParseCount(rest, '.', &pid) && ParseCount(rest, '\0', &count) && pid != 0 && pid <= INT_MAX;
}

// Removes the temporary `name` in the folder `dir` when its saver is gone: it is a regular
// file (a link is not followed, nothing else is opened) that no saver holds locked. The
// pid in an earlier build's name says nothing here: in another PID namespace, or on
// another NFS client, it names another process or none. The lock taken (shared, so that a
// saver locking it at this moment finds it taken) is held until the name is gone, and the
// name must still be the file that was locked; no other file takes the name between the
// check and the removal, as no name is made twice.
void RemoveIfUnlocked(int dir, const char* name) {
    struct stat seen;
    if (fstatat(dir, name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode)) return;
    const int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;  // another user's, or already gone: left to others
    struct stat locked, now;
    if (fstat(fd, &locked) == 0 && locked.st_dev == seen.st_dev && locked.st_ino == seen.st_ino &&
        flock(fd, LOCK_SH | LOCK_NB) == 0 && fstatat(dir, name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == locked.st_dev && now.st_ino == locked.st_ino) {
        AtCalibSaveStep(kStepLeftoverChecked, name);
        unlinkat(dir, name, 0);
    }
    close(fd);
}

// The folder of `path` into `folder`; false when it does not fit.
bool FolderOf(const char* path, char* folder, size_t size) {
    const char* slash = std::strrchr(path, '/');
    const size_t len = slash == nullptr ? 1 : slash == path ? 1 : static_cast<size_t>(slash - path);
    if (len >= size) return false;
    std::memcpy(folder, slash == nullptr ? "." : path, len);
    folder[len] = '\0';
    return true;
}

// Removes the temporary files that saves of `path` left behind when their saver ended
// between creating the temporary and renaming it (killed, or past a file size limit):
// those whose lock no saver holds any more. The temporaries of a live saver, in this
// process or another, and every name of another form are left alone.
void RemoveLeftoverTemps(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* base = slash != nullptr ? slash + 1 : path;
    char folder[4096];
    if (!FolderOf(path, folder, sizeof folder)) return;
    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return;
    }
    const size_t baseLen = std::strlen(base);
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strncmp(name, base, baseLen) != 0 || std::strncmp(name + baseLen, kTempInfix, kTempInfixLength) != 0)
            continue;
        if (IsTempSuffix(name + baseLen + kTempInfixLength)) RemoveIfUnlocked(fd, name);
    }
    closedir(dir);
}

// Locks the new temporary file `fd` at `temp` for its saver. False when a cleanup got
// there first: it holds the lock, or has removed the name already. A file system that
// takes no locks leaves the temporary unlocked; no cleanup can lock it there either.
bool LockTemp(int fd, const char* temp) {
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return errno != EWOULDBLOCK && errno != EINTR;
    struct stat mine, named;
    return fstat(fd, &mine) == 0 && lstat(temp, &named) == 0 && mine.st_dev == named.st_dev &&
           mine.st_ino == named.st_ino;
}

// A name for a new temporary file of `path` into `temp`; false when it does not fit.
bool FreshTempName(const char* path, char* temp, size_t size) {
    uint64_t random;
    arc4random_buf(&random, sizeof random);
    const int len = std::snprintf(temp, size, "%s%s%016llx", path, kTempInfix, static_cast<unsigned long long>(random));
    return len > 0 && static_cast<size_t>(len) < size;
}

// How often a temporary file is tried before the save gives up: a name that exists
// already, or a named temporary that a cleanup took before its lock.
constexpr int kTempTries = 16;

// Opens a new temporary file beside `path` for a replacement, its name in `temp`, locked
// for this saver before any cleanup can find it: made without a name, locked, then linked
// under a fresh one. Where the folder has no unnamed files, or refuses the link, it is
// made under a fresh name and then locked; a cleanup that runs between the two takes it,
// and another is made. -1 when none can be made; `lost` then tells whether every one made
// was taken.
int OpenTemp(const char* path, char* temp, size_t size, bool* lost) {
    *lost = false;
    char folder[4096];
    int fd = FolderOf(path, folder, sizeof folder) ? open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0660) : -1;
    if (fd >= 0) {
        AtCalibSaveStep(kStepTempMade, "");
        flock(fd, LOCK_EX | LOCK_NB);  // nobody else can reach it; a file system without locks leaves it unlocked
        char self[32];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
        for (int attempt = 0; attempt < kTempTries; ++attempt) {
            if (!FreshTempName(path, temp, size)) break;
            if (linkat(AT_FDCWD, self, AT_FDCWD, temp, AT_SYMLINK_FOLLOW) == 0) return fd;
            if (errno != EEXIST) break;
        }
        close(fd);
    }
    int made = 0, taken = 0;
    for (int attempt = 0; attempt < kTempTries; ++attempt) {
        if (!FreshTempName(path, temp, size)) return -1;
        fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0660);
        if (fd < 0 && errno != EEXIST) return fd;
        if (fd < 0) continue;
        ++made;
        AtCalibSaveStep(kStepTempMade, temp);
        if (LockTemp(fd, temp)) return fd;
        close(fd);
        unlink(temp);  // the cleanup that took it may have left it; the name is no other file's
        ++taken;
    }
    *lost = made > 0 && taken == made;
    return -1;
}

// Results of the two ways of saving: the descriptor number used (already closed), or one
// of these.
constexpr int kCannotOpen = -1;  // nothing was changed
constexpr int kFailed = -2;      // the write failed

// Replaces the calibration file with `line` through a temporary file and a rename: the
// file is never seen half-written. The new file takes the mode of the regular file `old`
// it replaces, where there is one. kCannotOpen when no temporary with that mode can be
// made; kFailed, the file left as it was, when cleanups took every temporary made (an
// in-place write instead could be seen half-written). A second descriptor of the same
// open file keeps the temporary's lock from the checked close of `fd` until the rename
// is done.
int SaveByReplacing(const char* path, const struct stat* old, const char* line, size_t len) {
    char temp[4096];
    bool lost = false;
    const int fd = OpenTemp(path, temp, sizeof temp, &lost);
    if (fd < 0) return lost ? kFailed : kCannotOpen;
    if (old != nullptr && fchmod(fd, old->st_mode & 07777) != 0) {
        close(fd);
        unlink(temp);
        return kCannotOpen;
    }
    VELMOR_LOGE(TXT_SAVE_REPLACE, "SaveDataInFile", path);
    bool ok = WriteAll(fd, line, len);
    ok = ok && fsync(fd) == 0;
    const int lock = ok ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    ok = (close(fd) == 0) && ok && lock >= 0;
    if (ok) AtCalibSaveStep(kStepBeforeRename, temp);
    ok = ok && rename(temp, path) == 0;
    if (!ok) unlink(temp);
    if (lock >= 0) close(lock);
    return ok ? fd : kFailed;
}

// What opening `path` for writing meets: 0, or the error. The kernel answers as it will
// for the write itself, with the effective ids and capabilities, ACLs, a read-only mount
// and the security module (access() answers for the real ids). Nothing in the file
// changes, and a FIFO does not make it wait. Another process's lease on the file
// (EWOULDBLOCK: its holder is told to give it up) is met only once every check of the
// rights has passed: the file may be written.
int WriteRights(const char* path) {
    const int fd = open(path, O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == EWOULDBLOCK ? 0 : errno;
    close(fd);
    return 0;
}

// Writes `line` over the calibration file itself, cut to its length and synced: the file
// keeps its owner, rights, links and attributes. Only a regular file is written; opening
// never waits (a FIFO at the path is refused).
int SaveInPlace(const char* path, const char* line, size_t len) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0660);
    if (fd < 0) return kCannotOpen;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return kCannotOpen;
    }
    VELMOR_LOGE(TXT_SAVE_IN_PLACE, "SaveDataInFile", path);
    bool ok = WriteAll(fd, line, len);
    ok = ok && ftruncate(fd, static_cast<off_t>(len)) == 0;
    ok = ok && fsync(fd) == 0;
    ok = (close(fd) == 0) && ok;
    return ok ? fd : kFailed;
}

}  // namespace

extern "C" {

int AlgoInitial(const float* /*matrix*/, const float params[8], const float thresholds[4],
                const int counts[4]) {
    VELMOR_LOGE(TXT_VERSION);
    float matrix[9] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    float para[4] = {0.0f, 0.0f, 0.0f, 0.5f};
    SetMagSensorPara(matrix, para);
    std::memcpy(dSoftIronMatrix, matrix, sizeof dSoftIronMatrix);

    if (para[0] == 0.0f && para[1] == 0.0f && para[2] == 0.0f) {
        iMagAccuracy = 0;
        if (LogProgress()) VELMOR_LOGE(TXT_INIT_START01, 0);
    } else {
        // A stored offset counts as a full calibration.
        dSphereRadius = para[3];
        iMagAccuracy = 3;
        for (int i = 0; i < 3; ++i) dSphereOffset[i] = para[i];
        if (LogProgress()) VELMOR_LOGE(TXT_QUALITY_3_1, 3);
        BackupCalPara();
    }

    iCalMinCount = static_cast<int>(params[0]);
    iCalGoodCount = static_cast<int>(params[1]);
    iCalFullCount = static_cast<int>(params[2]);
    dSpacingFirst = params[3];
    dSpacingSecond = params[4];
    dRatioMin = params[5];
    dRatioMax = params[6];
    dMaxSpacing = params[7];
    dAccVarSaturation = thresholds[0];
    dMagVarStuck = thresholds[1];
    dAccVarStill = thresholds[2];
    iSampleRate = 1000 / counts[0];
    iHeadingMedianLen = counts[1];
    iHeadingMeanLen = counts[2];
    return 1;
}

int SetMagSensorPara(float matrix[9], float para[4]) {
    float values[4] = {0.0f, 0.0f, 0.0f, 0.5f};
    std::memcpy(matrix, kSoftIron, sizeof kSoftIron);
    VELMOR_LOGE(TXT_SETPARA_111);
    if (ReadDataFromFile(values) < 0) VELMOR_LOGE(TXT_LOAD_FAIL, "SetMagSensorPara");
    VELMOR_LOGE(TXT_SETPARA_2222);
    std::memcpy(para, values, sizeof values);
    return 0;
}

int ReadDataFromFile(float out[4]) {
    const char* path = CalibFilePath();
    // An empty path means there is no file. A link at the path is refused: the library
    // never writes through one, so it could only feed foreign content as calibration.
    // Only a regular file is read, and opening never waits (as it would on a FIFO).
    const int fd = path[0] != '\0' ? open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) : -1;
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) close(fd);
        VELMOR_LOGE(TXT_OPEN_FAIL, "ReadDataFromFile", path);
        return -1;
    }
    char text[kLineBufferSize + 1];
    const ssize_t n = read(fd, text, kLineBufferSize);
    close(fd);
    if (n <= 0) {
        VELMOR_LOGE(TXT_NO_DATA, "ReadDataFromFile", path);
        return -1;
    }
    text[n] = '\0';

    // Parse into a copy: places the text does not give keep the caller's values.
    float values[4] = {out[0], out[1], out[2], out[3]};
    std::sscanf(text, "%f %f %f %f\r\n", &values[0], &values[1], &values[2], &values[3]);

    // Non-finite numbers or a radius that is not positive are no calibration at all; so is
    // an offset that turns infinite when scaled for the callers, since the calibrated
    // field and the offset would read infinite, and the rotation vector NaN, for good.
    bool valid = values[3] > 0.0f;
    for (float v : values) valid = valid && std::isfinite(v);
    for (int i = 0; i < 3; ++i) valid = valid && std::isfinite(values[i] * kMagScale);
    if (!valid) {
        VELMOR_LOGE(TXT_INVALID_DATA, "ReadDataFromFile", path);
        return -1;
    }
    std::memcpy(out, values, sizeof values);
    return fd;
}

int SaveMagSensorPara(const float offset[3], const float* radius) {
    VELMOR_LOGE(TXT_SAVE_4444);
    if (SaveDataInFile(offset, radius) < 0) VELMOR_LOGE(TXT_SAVE_FAIL, "SaveMagSensorPara");
    return 1;
}

int SaveDataInFile(const float offset[3], const float* radius) {
    VELMOR_LOGE(TXT_SAVE_55555);
    const char* path = CalibFilePath();
    char line[kLineBufferSize];
    std::memset(line, 0, sizeof line);
    std::snprintf(line, sizeof line, "%f %f %f %f\r\n", offset[0], offset[1], offset[2], *radius);
    const size_t len = std::strlen(line);

    // What is at the path decides how the file is written. A replacement is atomic, but it
    // gives the file the caller's owner, and cuts other links to it; so it is used only
    // where it keeps what the file had: no file yet, a link at the path (replaced; its
    // target is left alone), or a regular file of the caller's own user and group with a
    // single link, whose mode the new file takes. Any other regular file, or one whose
    // folder takes no temporary file, is written in place. A regular file that the caller
    // may not write (as a plain write checks it) is left as it is: the replacement needs
    // only the folder's rights, and must not bypass the file's. The check opens the file
    // for writing as the write would (faccessat with AT_EACCESS fails with EINVAL on the
    // device). A check that fails for another reason refuses nothing: the file is written
    // in place, where the open decides. An empty path is no file; a directory, FIFO or
    // other object at the path is not written.
    struct stat st;
    const bool exists = path[0] != '\0' && lstat(path, &st) == 0;
    const bool regular = exists && S_ISREG(st.st_mode);
    const bool usable = path[0] != '\0' && (exists ? regular || S_ISLNK(st.st_mode) : errno == ENOENT);
    const int rights = usable && regular ? WriteRights(path) : 0;
    int result = kCannotOpen;
    if (usable && rights != EACCES && rights != EPERM && rights != EROFS) {
        RemoveLeftoverTemps(path);
        // A file that is being renamed over can show no link at all: it has not several.
        const bool replace = rights == 0 && (!regular || (st.st_uid == geteuid() && st.st_gid == getegid() &&
                                                           st.st_nlink <= 1));
        if (replace) result = SaveByReplacing(path, regular ? &st : nullptr, line, len);
        if (result == kCannotOpen && !(exists && S_ISLNK(st.st_mode))) result = SaveInPlace(path, line, len);
    }
    if (result == kCannotOpen) VELMOR_LOGE(TXT_OPEN_FAIL, "SaveDataInFile", path);
    if (result < 0) return -1;
    VELMOR_LOGE(TXT_SAVE_66666);
    return result;
}

int SetOriSensorPara(float params[8], float thresholds[4], int counts[4]) {
    const float p[8] = {10.0f, 18.0f, 30.0f, 0.025f, 0.07f, 0.85f, 1.15f, 1.4f};
    const float t[4] = {0.1f, 2e-5f, 2e-4f, 1e-4f};
    const int c[4] = {20, 15, 10, 2};
    std::memcpy(params, p, sizeof p);
    std::memcpy(thresholds, t, sizeof t);
    std::memcpy(counts, c, sizeof c);
    return 1;
}

}  // extern "C"
