// The protocol of replacing a file, once, in one table: each row sets up what a save met
// where it used to go wrong (and one a system without /proc), in a child process (another user, a private mount namespace
// with a file system of its own where the row needs one), and says what must hold. A row
// the machine cannot set up is skipped with the reason.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "replace/Replacement.h"

// ---- the C library's calls, as a racer sees them ------------------------------------------

// Runs just before the rename of every temporary (the save's own call, which this program's
// renameat() stands in for), with the temporary's name: a racer acts there, between the
// save's last look at the name and the rename.
std::function<void(const char* from)>* gAtRename = nullptr;

extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
    if (gAtRename != nullptr) (*gAtRename)(from);
    return static_cast<int>(syscall(SYS_renameat2, fromFolder, from, toFolder, to, 0));
}

// Runs before every read of an extended attribute's value (not the question of its size),
// with the path and the attribute's name: a writer grows it there.
std::function<void(const char* path, const char* name)>* gBeforeAttributeRead = nullptr;

extern "C" ssize_t getxattr(const char* path, const char* name, void* value, size_t size) {
    if (gBeforeAttributeRead != nullptr && size > 0) (*gBeforeAttributeRead)(path, name);
    return static_cast<ssize_t>(syscall(SYS_getxattr, path, name, value, size));
}


// Runs before every cut of a file's length, with the descriptor: a second saver acts there,
// between an in-place write's bytes and its cut.
std::function<void(int fd)>* gBeforeCut = nullptr;

extern "C" int ftruncate(int fd, off_t length) {
    if (gBeforeCut != nullptr) (*gBeforeCut)(fd);
    return static_cast<int>(syscall(SYS_ftruncate, fd, length));
}

// Runs before every reservation of room (fallocate): a writer is ended there, or another
// file takes a name. The one after it runs once the room is taken: a writer is ended there.
std::function<void(int fd)>* gBeforeReserve = nullptr;
std::function<void(int fd)>* gAfterReserve = nullptr;

extern "C" int fallocate(int fd, int mode, off_t offset, off_t length) {
    if (gBeforeReserve != nullptr) (*gBeforeReserve)(fd);
    const int result = static_cast<int>(syscall(SYS_fallocate, fd, mode, offset, length));
    if (result == 0 && gAfterReserve != nullptr) (*gAfterReserve)(fd);
    return result;
}

// Runs before every flock of an exclusive lock, with the descriptor: the name is changed
// there, while an in-place save waits for its turn.
std::function<void(int fd)>* gBeforeExclusiveLock = nullptr;

extern "C" int flock(int fd, int operation) {
    if (gBeforeExclusiveLock != nullptr && (operation & LOCK_EX) != 0) (*gBeforeExclusiveLock)(fd);
    return static_cast<int>(syscall(SYS_flock, fd, operation));
}

// The error every fsync of a folder fails with (0: the kernel answers): a file system that
// cannot sync a folder (EINVAL), or a disk that fails (EIO).
int gFolderSyncError = 0;

extern "C" int fsync(int fd) {
    struct stat st;
    if (gFolderSyncError != 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = gFolderSyncError;
        return -1;
    }
    return static_cast<int>(syscall(SYS_fsync, fd));
}

// Counts the listings of folders (opendir, fdopendir, getdents64) while gCountListings
// is set: a save that lists its folder costs as much more as the folder holds names.
bool gCountListings = false;
int gListings = 0;

extern "C" DIR* opendir(const char* name) {
    if (gCountListings) ++gListings;
    static const auto real = reinterpret_cast<DIR* (*)(const char*)>(dlsym(RTLD_NEXT, "opendir"));
    return real(name);
}

extern "C" DIR* fdopendir(int fd) {
    if (gCountListings) ++gListings;
    static const auto real = reinterpret_cast<DIR* (*)(int)>(dlsym(RTLD_NEXT, "fdopendir"));
    return real(fd);
}

extern "C" ssize_t getdents64(int fd, void* entries, size_t size) {
    if (gCountListings) ++gListings;
    return static_cast<ssize_t>(syscall(SYS_getdents64, fd, entries, size));
}

// Answers the status of a descriptor opened for lookups only (O_PATH) of a regular file,
// the C library's write check, or lets the kernel answer: a stand-in for a FUSE file system,
// where another saver's rename makes the file just opened, or the name just found, vanish.
std::function<bool(int fd)>* gPathStatusVanishes = nullptr;
std::function<bool()>* gWriteCheckVanishes = nullptr;

extern "C" int fstat(int fd, struct stat* st) {
    const int result = static_cast<int>(syscall(SYS_fstat, fd, st));
    if (result == 0 && gPathStatusVanishes != nullptr && S_ISREG(st->st_mode) &&
        (fcntl(fd, F_GETFL) & O_PATH) != 0 && (*gPathStatusVanishes)(fd)) {
        errno = ENOENT;
        return -1;
    }
    return result;
}

extern "C" int faccessat(int folder, const char* path, int mode, int flags) {
    if (gWriteCheckVanishes != nullptr && (*gWriteCheckVanishes)()) {
        errno = ENOENT;
        return -1;
    }
    return static_cast<int>(syscall(SYS_faccessat2, folder, path, mode, flags));
}

namespace {

// ---- small helpers ------------------------------------------------------------------------

std::string readFile(const std::string& path) {
    std::string bytes;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "(missing)";
    char chunk[4096];
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) bytes.append(chunk, static_cast<size_t>(n));
    close(fd);
    return bytes;
}

bool writeFile(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return false;
    const bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return close(fd) == 0 && ok;
}

struct stat statOf(const std::string& path) {
    struct stat st = {};
    lstat(path.c_str(), &st);
    return st;
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* e = readdir(dir))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string removeAll(const std::string& path) {
    return "rm -rf '" + path + "'";
}

// Runs a command of the system's own, without the libraries preloaded into this test.
int runTool(const std::string& command) { return std::system(("env -u LD_PRELOAD " + command).c_str()); }

// A folder of the test's own under /tmp, removed with all it holds.
class Scratch {
public:
    Scratch() {
        char name[] = "/tmp/replace-XXXXXX";
        if (mkdtemp(name) != nullptr) path_ = name;
        chmod(path_.c_str(), 0755);
    }
    ~Scratch() {
        if (!path_.empty() && runTool(removeAll(path_)) != 0) std::perror("rm");
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// What a row found: "" when everything held, "skip: why" when it could not be set up,
// else what went wrong.
using Finding = std::string;
Finding skip(const std::string& why) { return "skip: " + why; }

// Runs `body` in a child process and returns its finding (a hang guard ends it after a
// minute).
Finding inChild(const std::function<Finding()>& body) {
    int report[2];
    if (pipe(report) != 0) return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        alarm(60);
        const Finding finding = body();
        const ssize_t n = write(report[1], finding.data(), finding.size());
        _exit(n == static_cast<ssize_t>(finding.size()) ? 0 : 1);
    }
    close(report[1]);
    Finding finding;
    char chunk[256];
    for (ssize_t n; (n = read(report[0], chunk, sizeof chunk)) > 0;) finding.append(chunk, static_cast<size_t>(n));
    close(report[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the row's process ended abnormally: " + finding;
    return finding;
}

// Makes this process's mounts private to it, so that what it mounts is gone with it.
Finding ownMountNamespace() {
    if (unshare(CLONE_NEWNS) != 0) return skip(std::string("no mount namespace of its own: ") + strerror(errno));
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return skip(std::string("mounts cannot be made private: ") + strerror(errno));
    return "";
}

// Becomes `uid` with primary group `gid` and the supplementary `groups`.
bool become(uid_t uid, gid_t gid, std::vector<gid_t> groups = {}) {
    return setgroups(groups.size(), groups.data()) == 0 && setgid(gid) == 0 && setuid(uid) == 0;
}

// ---- saving -------------------------------------------------------------------------------

struct Saved {
    replace::Way way = replace::Way::kFailed;
    int error = 0;  // of prepare() or save()
    std::string reason;
    int folderSyncError = 0;
};

std::function<void(replace::Step, const char*)>* gHook = nullptr;

void runHook(replace::Step step, const char* path, void*) {
    if (gHook != nullptr) (*gHook)(step, path);
}

replace::Settings settings() { return replace::Settings({".", ".tmp-"}, 0666, true, true, runHook); }

// The name that the first temporary of the file `leaf` takes (its first slot): where an
// ended writer's temporary lies, for a cleanup to meet.
std::string leftoverName(const std::string& leaf) {
    char name[NAME_MAX + 1];
    return replace::slotName(leaf.c_str(), settings().names, NAME_MAX, 0, name, sizeof name) ? name : "(none)";
}

Saved save(const std::string& path, const std::string& bytes, const replace::Settings& with = settings()) {
    replace::Replacement replacement(with);
    Saved saved;
    saved.way = replacement.prepare(path.c_str());
    saved.reason = replacement.reason();
    saved.error = replacement.error();
    if (saved.way == replace::Way::kReplace || saved.way == replace::Way::kInPlace)
        saved.error = replacement.save(bytes.data(), bytes.size());
    saved.folderSyncError = replacement.folderSyncError();
    return saved;
}

const char* wayName(replace::Way way) {
    switch (way) {
    case replace::Way::kReplace: return "replaced";
    case replace::Way::kInPlace: return "in place";
    case replace::Way::kRefused: return "refused";
    case replace::Way::kFailed: return "failed";
    }
    return "?";
}

std::string describe(const Saved& s) {
    return std::string(wayName(s.way)) + " (" + (s.error != 0 ? strerror(s.error) : "no error") +
           (s.reason.empty() ? "" : ", " + s.reason) + ")";
}

// ---- the rows ---------------------------------------------------------------------------

constexpr uid_t kOwner = 1;       // "daemon": the user whose file is saved
constexpr uid_t kOther = 65534;   // "nobody": another user
constexpr gid_t kShared = 4242;   // a group both are in

// Fault 1: a private photo in a setgid group folder, saved by its owner with umask 002,
// while another member of the group opens every new name in the folder read-write as it
// appears. None may be opened: a descriptor kept across the rename reaches the photo.
Finding temporaryOpenedByAnotherUser() {
    if (geteuid() != 0) return skip("needs root to run two users");
    Scratch scratch;
    const std::string folder = scratch.file("shared"), photo = folder + "/photo.jpg";
    if (mkdir(folder.c_str(), 0700) != 0 || chown(folder.c_str(), kOwner, kShared) != 0 ||
        chmod(folder.c_str(), 02770) != 0 || !writeFile(photo, "private", 0600) ||
        chown(photo.c_str(), kOwner, kShared) != 0)
        return "setup failed";
    int ready[2], stop[2], count[2];
    if (pipe(ready) != 0 || pipe(stop) != 0 || pipe(count) != 0) return "pipe failed";
    const pid_t watcher = fork();
    if (watcher == 0) {
        // Another member of the group, watching the folder.
        close(ready[0]);
        close(stop[1]);
        close(count[0]);
        int opened = 0;
        const int watch = become(kOther, kOther, {kShared}) ? inotify_init1(IN_CLOEXEC) : -1;
        if (watch >= 0) inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO);
        if (write(ready[1], "r", 1) != 1) _exit(1);
        for (;;) {
            struct pollfd fds[2] = {{watch, POLLIN, 0}, {stop[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0 || fds[1].revents != 0) break;
            alignas(struct inotify_event) char events[4096];
            const ssize_t n = read(watch, events, sizeof events);
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const struct inotify_event*>(events + at);
                if (e->len > 0 && strcmp(e->name, "photo.jpg") != 0) {
                    const int fd = open((folder + "/" + e->name).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
                    if (fd >= 0) {
                        ++opened;
                        close(fd);
                    }
                }
                at += static_cast<ssize_t>(sizeof *e + e->len);
            }
        }
        _exit(write(count[1], &opened, sizeof opened) == sizeof opened ? 0 : 1);
    }
    close(ready[1]);
    close(stop[0]);
    close(count[1]);
    char c;
    if (read(ready[0], &c, 1) != 1) return "the watcher did not start";
    const Finding saver = inChild([&]() -> Finding {
        if (!become(kOwner, kShared)) return "cannot become the owner";
        umask(002);
        for (int i = 0; i < 200; ++i) {
            const Saved s = save(photo, "private " + std::to_string(i));
            if (s.way != replace::Way::kReplace || s.error != 0) return "save " + std::to_string(i) + ": " + describe(s);
        }
        return "";
    });
    usleep(100000);  // the last events reach the watcher
    close(stop[1]);
    int opened = -1;
    if (read(count[0], &opened, sizeof opened) != sizeof opened) opened = -1;
    waitpid(watcher, nullptr, 0);
    if (!saver.empty()) return saver;
    const struct stat st = statOf(photo);
    if ((st.st_mode & 07777) != 0600 || st.st_gid != kShared || st.st_uid != kOwner) return "the photo's rights changed";
    return opened == 0 ? "" : "another user opened " + std::to_string(opened) + " of 200 temporaries read-write";
}

// Fault 2: the folder of the file is swapped for a link to a root-only folder holding a
// file of the same name while the save runs (here: when its cleanup meets a leftover,
// after the file was found). Neither the bytes nor the rights of the file found may go
// into the other folder.
Finding folderSwappedForALink() {
    if (geteuid() != 0) return skip("needs root to give a folder to another user");
    struct Case {
        const char* what;
        uid_t fileOwner;
        mode_t fileMode;
    } cases[] = {{"root's file in the user's folder", 0, 0644}, {"the user's own 4777 file", kOther, 04777}};
    for (const Case& c : cases) {
        Scratch scratch;
        const std::string folder = scratch.file("users"), moved = scratch.file("moved"), locked = scratch.file("root");
        const std::string leftover = folder + "/" + leftoverName("photo.jpg");
        if (mkdir(folder.c_str(), 0755) != 0 || chown(folder.c_str(), kOther, kOther) != 0 ||
            mkdir(locked.c_str(), 0700) != 0 || !writeFile(locked + "/photo.jpg", "root's", 0600) ||
            !writeFile(folder + "/photo.jpg", "theirs", c.fileMode) ||
            chown((folder + "/photo.jpg").c_str(), c.fileOwner, c.fileOwner) != 0 ||
            chmod((folder + "/photo.jpg").c_str(), c.fileMode) != 0 || !writeFile(leftover, "dead writer's"))
            return "setup failed";
        bool swapped = false;
        std::function<void(replace::Step, const char*)> swap = [&](replace::Step step, const char*) {
            if (step != replace::Step::kLeftoverChecked || swapped) return;
            swapped = rename(folder.c_str(), moved.c_str()) == 0 && symlink(locked.c_str(), folder.c_str()) == 0;
        };
        gHook = &swap;
        const Saved s = save(folder + "/photo.jpg", "new bytes");
        gHook = nullptr;
        const std::string what = std::string(c.what) + ": ";
        if (!swapped) return what + "the folder was not swapped";
        if (s.error != 0) return what + "the save failed: " + describe(s);
        const struct stat st = statOf(locked + "/photo.jpg");
        if (readFile(locked + "/photo.jpg") != "root's" || st.st_uid != 0 || (st.st_mode & 07777) != 0600)
            return what + "root's file was changed: " + describe(s);
        if (namesIn(locked) != std::vector<std::string>{"photo.jpg"}) return what + "a temporary went into root's folder";
        if (readFile(moved + "/photo.jpg") != "new bytes") return what + "the save did not land where the file was";
    }
    return "";
}

// The extended ACL "user::rw-, user:nobody:r--, group::r--, mask::r--, other::---".
std::string aclWithNobody() {
    struct Entry {
        uint16_t tag, perm;
        uint32_t id;
    } entries[] = {{0x01, 6, ~0u}, {0x02, 4, kOther}, {0x04, 4, ~0u}, {0x10, 4, ~0u}, {0x20, 0, ~0u}};
    const uint32_t version = 2;
    std::string blob(reinterpret_cast<const char*>(&version), sizeof version);
    for (const Entry& e : entries) blob.append(reinterpret_cast<const char*>(&e), sizeof e);
    return blob;
}

std::string attribute(const std::string& path, const char* name) {
    char value[1024];
    const ssize_t n = getxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? "(none)" : std::string(value, static_cast<size_t>(n));
}

// Fault 3: what the file has besides its bytes stays: its group in a setgid folder of
// another group, its ACL, its user attributes, its mode.
Finding rightsOfTheFileKept() {
    if (geteuid() != 0) return skip("needs root to set a folder's group");
    Scratch scratch;
    const std::string folder = scratch.file("setgid"), photo = folder + "/photo.jpg";
    if (mkdir(folder.c_str(), 0755) != 0 || chown(folder.c_str(), 0, kShared) != 0 || chmod(folder.c_str(), 02775) != 0 ||
        !writeFile(photo, "old") || chown(photo.c_str(), 0, 0) != 0)
        return "setup failed";
    const std::string acl = aclWithNobody();
    if (setxattr(photo.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
        return skip(std::string("no ACLs here: ") + strerror(errno));
    if (setxattr(photo.c_str(), "user.tag", "keep", 4, 0) != 0) return skip(std::string("no user attributes here: ") + strerror(errno));
    const struct stat before = statOf(photo);
    const Saved s = save(photo, "new");
    const struct stat after = statOf(photo);
    if (s.way != replace::Way::kReplace || s.error != 0) return "not replaced: " + describe(s);
    if (after.st_ino == before.st_ino) return "written in place";
    if (after.st_gid != 0) return "the group became " + std::to_string(after.st_gid);
    if (after.st_mode != before.st_mode) return "the mode changed";
    if (attribute(photo, "system.posix_acl_access") != acl) return "the ACL was not kept";
    if (attribute(photo, "user.tag") != "keep") return "the user attribute was not kept";
    return readFile(photo) == "new" ? "" : "the bytes did not land";
}

// Fault 4: no inode is left for a temporary (tmpfs with nr_inodes): the save fails and the
// file stays whole; it is not written in place.
Finding noFreeInode() {
    Scratch scratch;
    return inChild([&]() -> Finding {
        if (Finding f = ownMountNamespace(); !f.empty()) return f;
        const std::string mnt = scratch.file("mnt");
        mkdir(mnt.c_str(), 0755);
        if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "nr_inodes=16,size=1m") != 0)
            return skip(std::string("no tmpfs: ") + strerror(errno));
        const std::string photo = mnt + "/photo.jpg";
        if (!writeFile(photo, "whole")) return "setup failed";
        for (int i = 0; writeFile(mnt + "/fill" + std::to_string(i), ""); ++i) {
        }
        const ino_t inode = statOf(photo).st_ino;
        const Saved s = save(photo, "a new version, longer than the old");
        if (s.way == replace::Way::kInPlace || s.error != ENOSPC) return "expected a failed save (ENOSPC), got " + describe(s);
        if (readFile(photo) != "whole" || statOf(photo).st_ino != inode) return "the file changed";
        return "";
    });
}

// Fault 5: FAT through FUSE, where every file has one mode, chmod gives ENOSYS and a cut
// to the length a file has already gives EPERM. A save replaces the file; an in-place
// write that grows a file is no failure.
Finding fileSystemThatCannotSetAMode() {
    if (access("/usr/bin/fusefat", X_OK) != 0 || access("/usr/sbin/mkfs.fat", X_OK) != 0 || access("/dev/fuse", R_OK) != 0)
        return skip("needs fusefat, mkfs.fat and /dev/fuse");
    Scratch scratch;
    const std::string image = scratch.file("fat.img"), mnt = scratch.file("mnt");
    mkdir(mnt.c_str(), 0755);
    if (runTool("sh -c \"truncate -s 4M '" + image + "' && mkfs.fat '" + image + "' >/dev/null\"") != 0)
        return skip("mkfs.fat failed");
    return inChild([&]() -> Finding {
        if (Finding f = ownMountNamespace(); !f.empty()) return f;
        if (runTool("fusefat -o rw+ '" + image + "' '" + mnt + "' >/dev/null 2>&1") != 0)
            return skip("fusefat cannot mount here");
        Finding finding;
        const std::string photo = mnt + "/photo.jpg", other = mnt + "/grown.jpg";
        if (!writeFile(photo, "old") || !writeFile(other, "short")) finding = "setup failed";
        const Saved s = finding.empty() ? save(photo, "the new photo") : Saved();
        if (finding.empty() && (s.way != replace::Way::kReplace || s.error != 0 || readFile(photo) != "the new photo"))
            finding = "expected a replace, got " + describe(s);
        if (finding.empty()) {
            replace::InPlaceWrite grow;
            replace::Destination destination;
            const int error = destination.locate(other.c_str(), true) ? EIO
                              : grow.open(destination) ? errno
                                                       : grow.write("a longer version", 16, true);
            if (error != 0 || readFile(other) != "a longer version")
                finding = std::string("a grown in-place write: ") + strerror(error);
        }
        if (runTool("fusermount -u '" + mnt + "'") != 0) finding += " (unmount failed)";
        return finding;
    });
}

// Fault 6: two files written in place, on a file system with room for the growth of the
// first only. The room for both is taken before either is written: the second's failure
// leaves both as they were.
Finding roomForEveryInPlaceWrite() {
    Scratch scratch;
    return inChild([&]() -> Finding {
        if (Finding f = ownMountNamespace(); !f.empty()) return f;
        const std::string mnt = scratch.file("mnt");
        mkdir(mnt.c_str(), 0755);
        if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=256k") != 0) return skip(std::string("no tmpfs: ") + strerror(errno));
        const std::string a32 = mnt + "/a.32", a64 = mnt + "/a.64";
        if (!writeFile(a32, "old 32") || !writeFile(a64, "old 64") || link(a32.c_str(), (mnt + "/twin.32").c_str()) != 0)
            return "setup failed";
        std::string fill(150 * 1024, 'x');
        if (!writeFile(mnt + "/fill", fill)) return "setup failed";
        const std::string new32(16 * 1024, '3'), new64(200 * 1024, '6');
        replace::Destination d32, d64;
        replace::InPlaceWrite w32, w64;
        if (d32.locate(a32.c_str(), true) != 0 || d64.locate(a64.c_str(), true) != 0 || w32.open(d32) != 0 ||
            w64.open(d64) != 0)
            return "cannot open the files";
        struct statvfs before, after;
        if (statvfs(mnt.c_str(), &before) != 0) return "no file system status";
        if (w32.reserve(new32.size()) != 0) return "no room for the first file";
        // Taken without changing the file: a reader sees it as it was.
        if (readFile(a32) != "old 32") return "the reservation changed the first file";
        const int error = w64.reserve(new64.size());
        if (error != ENOSPC) return std::string("expected no room for the second, got ") + strerror(error);
        w32.release();
        if (readFile(a32) != "old 32" || readFile(a64) != "old 64") return "a file changed";
        if (statvfs(mnt.c_str(), &after) != 0) return "no file system status";
        return after.f_bfree >= before.f_bfree ? "" : "the room taken was not given back";
    });
}

// Whether an open with O_PATH shows watchers an open (kernels before 6.5 do).
bool pathOpensNotified(const std::string& folder) {
    const std::string probe = folder + "/probe";
    writeFile(probe, "");
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    inotify_add_watch(watch, folder.c_str(), IN_OPEN);
    close(open(probe.c_str(), O_PATH | O_CLOEXEC));
    char events[1024];
    const bool notified = read(watch, events, sizeof events) > 0;
    close(watch);
    unlink(probe.c_str());
    return notified;
}

// Fault 7: a save shows watchers of the folder no write of the old file, and does not
// break another process's read lease on it.
Finding nothingWrittenToTheOldFile() {
    Scratch scratch;
    const std::string photo = scratch.file("photo.jpg");
    if (!writeFile(photo, "old")) return "setup failed";
    const bool opensNotified = pathOpensNotified(scratch.path());
    int ready[2], go[2], told[2];
    if (pipe(ready) != 0 || pipe(go) != 0 || pipe(told) != 0) return "pipe failed";
    const pid_t holder = fork();
    if (holder == 0) {
        // Holds a read lease, and tells whether it was asked to give it up.
        close(ready[0]);
        close(go[1]);
        close(told[0]);
        static volatile sig_atomic_t broken = 0;
        signal(SIGIO, [](int) { broken = 1; });
        const int fd = open(photo.c_str(), O_RDONLY | O_CLOEXEC);
        const char held = fd >= 0 && fcntl(fd, F_SETLEASE, F_RDLCK) == 0 ? 'y' : 'n';
        if (write(ready[1], &held, 1) != 1) _exit(1);
        char c;
        if (read(go[0], &c, 1) < 0) _exit(1);
        const char answer = broken ? 'b' : 'k';
        _exit(write(told[1], &answer, 1) == 1 ? 0 : 1);
    }
    close(ready[1]);
    close(go[0]);
    close(told[1]);
    char held = 'n';
    if (read(ready[0], &held, 1) != 1) return "the lease holder did not start";
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    inotify_add_watch(watch, scratch.path().c_str(), IN_ALL_EVENTS);
    const Saved s = save(photo, "new");
    // What watchers saw of the old file: the events on its name before the new file took it.
    alignas(struct inotify_event) char events[8192];
    std::string seen;
    for (ssize_t n = read(watch, events, sizeof events), at = 0; n > 0 && at < n;) {
        const auto* e = reinterpret_cast<const struct inotify_event*>(events + at);
        const bool old = e->len > 0 && strcmp(e->name, "photo.jpg") == 0;
        if (old && (e->mask & IN_MOVED_TO) != 0) break;
        const uint32_t written = IN_MODIFY | IN_CLOSE_WRITE | (opensNotified ? 0 : IN_OPEN | IN_CLOSE_NOWRITE);
        if (old && (e->mask & written) != 0) seen += " " + std::to_string(e->mask);
        at += static_cast<ssize_t>(sizeof *e + e->len);
    }
    close(watch);
    usleep(20000);  // a lease break's signal arrives
    if (write(go[1], "g", 1) != 1) return "the lease holder is gone";
    char answer = '?';
    if (read(told[0], &answer, 1) != 1) answer = '?';
    waitpid(holder, nullptr, 0);
    if (s.way != replace::Way::kReplace || s.error != 0) return "not replaced: " + describe(s);
    if (!seen.empty()) return "watchers saw the old file opened or written (event masks" + seen + ")";
    if (held == 'y' && answer != 'k') return "the read lease was broken";
    return "";
}

// Without /proc (a chroot, a sandbox), an unnamed temporary is linked by its descriptor
// where the process may (root), or made under a name; the old file's attributes are read
// through a descriptor. Either way the file is replaced and keeps them.
Finding withoutProc() {
    Scratch scratch;
    return inChild([&]() -> Finding {
        if (Finding f = ownMountNamespace(); !f.empty()) return f;
        if (umount2("/proc", MNT_DETACH) != 0 || access("/proc/self/fd", F_OK) == 0)
            return skip(std::string("cannot take /proc away: ") + strerror(errno));
        if (chown(scratch.path().c_str(), kOther, kOther) != 0) return "setup failed";
        for (const bool asRoot : {true, false}) {
            const Finding finding = inChild([&]() -> Finding {
                if (!asRoot && !become(kOther, kOther)) return "cannot become another user";
                const std::string photo = scratch.file(asRoot ? "root.jpg" : "user.jpg");
                if (!writeFile(photo, "old", 0640) || setxattr(photo.c_str(), "user.tag", "keep", 4, 0) != 0)
                    return skip(std::string("no user attributes here: ") + strerror(errno));
                const ino_t inode = statOf(photo).st_ino;
                const Saved s = save(photo, "new");
                if (s.way != replace::Way::kReplace || s.error != 0 || statOf(photo).st_ino == inode)
                    return "not replaced: " + describe(s);
                if (readFile(photo) != "new" || attribute(photo, "user.tag") != "keep" ||
                    (statOf(photo).st_mode & 07777) != 0640)
                    return "the file did not keep what it had";
                return "";
            });
            if (!finding.empty()) return std::string(asRoot ? "root: " : "a user: ") + finding;
        }
        return namesIn(scratch.path()) == std::vector<std::string>{"root.jpg", "user.jpg"} ? "" : "a temporary was left";
    });
}

// Fault 8: in a setgid group folder, another member of the group renames a file of their
// own onto the temporary's name, before the save's last look at it (a watcher that acts on
// the temporary's creation) or between that look and the rename. The save must not report
// success while the name holds the other file; it leaves no temporary, and where it saw the
// other file in time, the photo as it was.
Finding temporaryNameTaken() {
    if (geteuid() != 0) return skip("needs root to run two users");
    for (const bool atRename : {false, true}) {
        Scratch scratch;
        const std::string folder = scratch.file("shared"), photo = folder + "/photo.jpg";
        if (mkdir(folder.c_str(), 0700) != 0 || chown(folder.c_str(), kOwner, kShared) != 0 ||
            chmod(folder.c_str(), 02775) != 0 || !writeFile(photo, "private", 0640) ||
            chown(photo.c_str(), kOwner, kShared) != 0)
            return "setup failed";
        // The other member's rename, from a process of theirs that takes each name to take
        // from a pipe and answers once it is done.
        int ask[2], told[2];
        if (pipe(ask) != 0 || pipe(told) != 0) return "pipe failed";
        const pid_t racer = fork();
        if (racer == 0) {
            close(ask[1]);
            close(told[0]);
            if (!become(kOther, kOther, {kShared})) _exit(1);
            char temporary[PATH_MAX];
            for (ssize_t n; (n = read(ask[0], temporary, sizeof temporary - 1)) > 0;) {
                temporary[n] = '\0';
                const std::string theirs = folder + "/theirs";
                const char done = writeFile(theirs, "theirs", 0666) && chmod(theirs.c_str(), 0666) == 0 &&
                                          rename(theirs.c_str(), temporary) == 0
                                      ? 'y'
                                      : 'n';
                if (write(told[1], &done, 1) != 1) break;
            }
            _exit(0);
        }
        close(ask[0]);
        close(told[1]);
        auto takeName = [&](const std::string& temporary) {
            char done = 'n';
            return write(ask[1], temporary.data(), temporary.size()) == static_cast<ssize_t>(temporary.size()) &&
                   read(told[0], &done, 1) == 1 && done == 'y';
        };
        bool taken = false;
        std::function<void(replace::Step, const char*)> beforeLook = [&](replace::Step step, const char* path) {
            if (step == replace::Step::kBeforeRename && !taken) taken = takeName(path);
        };
        std::function<void(const char*)> atTheRename = [&](const char* name) {
            if (!taken) taken = takeName(folder + "/" + name);
        };
        const std::string what = atRename ? "taken at the rename: " : "taken before the rename: ";
        const Finding finding = inChild([&]() -> Finding {
            if (!become(kOwner, kShared)) return "cannot become the owner";
            umask(002);
            gHook = &beforeLook;
            if (atRename) {
                gHook = nullptr;
                gAtRename = &atTheRename;
            }
            const Saved s = save(photo, "new");
            gHook = nullptr;
            gAtRename = nullptr;
            if (!taken) return "the name was not taken";
            if (s.way != replace::Way::kReplace || s.error != replace::kNameTaken)
                return "expected a failed replace (File exists), got " + describe(s);
            return "";
        });
        close(ask[1]);
        close(told[0]);
        waitpid(racer, nullptr, 0);
        if (!finding.empty()) return what + finding;
        for (const std::string& name : namesIn(folder))
            if (name != "photo.jpg" && statOf(folder + "/" + name).st_uid == kOwner) return what + "a temporary was left";
        if (!atRename && (readFile(photo) != "private" || statOf(photo).st_uid != kOwner))
            return what + "the photo changed";
    }
    return "";
}

// Fault 9: another user's file in a sticky folder that others may write (the level of
// fs.protected_regular bound over the host's in a mount namespace of the row's own). Root's
// save writes into it only where the kernel would let root create it.
Finding fileOfAnotherUserInASharedStickyFolder() {
    if (geteuid() != 0) return skip("needs root to make another user's file");
    struct Case {
        int level;
        mode_t folderMode;
        uid_t folderOwner;
        bool refused;
    } cases[] = {{1, 01777, 0, true},       {0, 01777, 0, false},      {1, 01770, 0, false},
                 {2, 01770, 0, true},       {2, 01755, 0, false},      {1, 00777, 0, false},
                 {1, 01777, kOther, false}};
    Scratch scratch;
    return inChild([&]() -> Finding {
        if (Finding f = ownMountNamespace(); !f.empty()) return f;
        const std::string level = scratch.file("level");
        for (const Case& c : cases) {
            char what[64];
            snprintf(what, sizeof what, "level %d, folder %04o of uid %u: ", c.level, static_cast<unsigned>(c.folderMode),
                     static_cast<unsigned>(c.folderOwner));
            const std::string folder = scratch.file("sticky" + std::to_string(&c - cases)), out = folder + "/out.spir";
            if (!writeFile(level, std::to_string(c.level) + "\n") || mkdir(folder.c_str(), 0700) != 0 ||
                chown(folder.c_str(), c.folderOwner, 0) != 0 || chmod(folder.c_str(), c.folderMode) != 0 ||
                !writeFile(out, "planted", 0644) || chown(out.c_str(), kOther, kOther) != 0)
                return what + std::string("setup failed");
            if (mount(level.c_str(), "/proc/sys/fs/protected_regular", nullptr, MS_BIND, nullptr) != 0)
                return skip(std::string("cannot bind a level over the host's: ") + strerror(errno));
            const Saved s = save(out, "root's output");
            umount2("/proc/sys/fs/protected_regular", MNT_DETACH);
            if (c.refused) {
                if (s.way != replace::Way::kRefused || s.error != EACCES || s.reason.find(out) == std::string::npos)
                    return what + ("expected a refusal naming the file, got " + describe(s));
                if (readFile(out) != "planted") return what + std::string("the planted file was written");
            } else if (s.way != replace::Way::kInPlace || s.error != 0 || readFile(out) != "root's output") {
                return what + ("expected a write in place, got " + describe(s));
            }
        }
        return "";
    });
}

// Fault 10: an attribute of the file grows between the question of its size and its read
// (ERANGE). The save asks again and replaces the file; it is no reason to write in place.
Finding attributeGrowsWhileRead() {
    Scratch scratch;
    const std::string photo = scratch.file("photo.jpg");
    if (!writeFile(photo, "old") || setxattr(photo.c_str(), "user.tag", "short", 5, 0) != 0)
        return skip(std::string("no user attributes here: ") + strerror(errno));
    const std::string grown(200, 'g');
    int grew = 0;
    std::function<void(const char*, const char*)> grow = [&](const char* path, const char* name) {
        if (strcmp(name, "user.tag") == 0 && grew++ == 0)
            syscall(SYS_setxattr, path, name, grown.data(), grown.size(), 0);
    };
    gBeforeAttributeRead = &grow;
    const Saved s = save(photo, "new");
    gBeforeAttributeRead = nullptr;
    if (grew == 0) return skip("the attributes are not read by path here");
    if (s.way != replace::Way::kReplace || s.error != 0) return "expected a replace, got " + describe(s);
    return attribute(photo, "user.tag") == grown ? "" : "the grown attribute was not kept";
}

// Fault 11: a file bound over the photo (a container's single-file volume) is unmounted
// while the save decides (when its cleanup meets a leftover), so that the name shows the
// file underneath. The save asks the file it found whether it is a mount point, not the
// name: it must not replace the file underneath and report the photo saved.
Finding mountPointAskedOfTheFileFound() {
    Scratch scratch;
    return inChild([&]() -> Finding {
        if (Finding f = ownMountNamespace(); !f.empty()) return f;
        const std::string photo = scratch.file("photo.jpg"), volume = scratch.file("volume.jpg");
        if (!writeFile(photo, "underneath") || !writeFile(volume, "volume") ||
            !writeFile(scratch.file(leftoverName("photo.jpg")), "dead writer's"))
            return "setup failed";
        if (mount(volume.c_str(), photo.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return skip(std::string("cannot bind a file: ") + strerror(errno));
        bool unmounted = false;
        std::function<void(replace::Step, const char*)> unmount = [&](replace::Step step, const char*) {
            if (step == replace::Step::kLeftoverChecked && !unmounted) unmounted = umount2(photo.c_str(), MNT_DETACH) == 0;
        };
        gHook = &unmount;
        const Saved s = save(photo, "new");
        gHook = nullptr;
        if (!unmounted) return "the volume was not unmounted";
        if (s.error == 0 && readFile(volume) != "new")
            return "reported saved, but the file found was not written: " + describe(s);
        return readFile(photo) == "underneath" ? "" : "the file underneath was replaced: " + describe(s);
    });
}

// Sets or clears the append-only flag of a folder (chattr +a): false where the file system
// has none.
bool setAppendOnly(const std::string& folder, bool on) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    const bool done = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                      (flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL,
                       ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (fd >= 0) close(fd);
    return done;
}

// Whether the folder takes unnamed files (O_TMPFILE).
bool takesUnnamedFiles(const std::string& folder) {
    const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// Fault 12: a new file written in place (created in an append-only folder, or by a writer
// that takes the in-place steps itself) shows under its name only when it is whole: a writer
// ended at its reservation leaves no name, and a name another file took meanwhile fails the
// save and keeps that file. Where the folder takes no unnamed files, the file is created
// under its name (the only way in a folder that lets no name go) and is whole once saved.
Finding newFileShowsOnlyWhole() {
    enum class Writer { kInPlaceSteps, kAppendOnlyFolder };
    enum class Meets { kNothing, kEnd, kNameTaken };
    struct Case {
        const char* what;
        Writer writer;
        Meets meets;
    } cases[] = {
        {"the in-place steps, saved", Writer::kInPlaceSteps, Meets::kNothing},
        {"the in-place steps, ended at the reservation", Writer::kInPlaceSteps, Meets::kEnd},
        {"the in-place steps, the name taken meanwhile", Writer::kInPlaceSteps, Meets::kNameTaken},
        {"an append-only folder, saved", Writer::kAppendOnlyFolder, Meets::kNothing},
        {"an append-only folder, ended at the reservation", Writer::kAppendOnlyFolder, Meets::kEnd},
        {"an append-only folder, the name taken meanwhile", Writer::kAppendOnlyFolder, Meets::kNameTaken},
    };
    std::string skipped;
    for (const Case& c : cases) {
        Scratch scratch;
        const std::string folder = scratch.file("new"), out = folder + "/out.spir";
        const std::string bytes(10000, 'n');
        if (mkdir(folder.c_str(), 0755) != 0) return "setup failed";
        if (c.writer == Writer::kAppendOnlyFolder && !setAppendOnly(folder, true)) {
            skipped = skip(std::string("no append-only folders here: ") + strerror(errno));
            continue;
        }
        const bool unnamed = takesUnnamedFiles(folder);
        const Finding finding = inChild([&]() -> Finding {
            std::function<void(int)> meet = [&](int) {
                gBeforeReserve = nullptr;
                if (c.meets == Meets::kEnd) _exit(0);
                if (c.meets == Meets::kNameTaken) writeFile(out, "theirs");
            };
            gBeforeReserve = &meet;
            Saved s;
            if (c.writer == Writer::kInPlaceSteps) {
                replace::Destination destination;
                replace::InPlaceWrite writer;
                s.way = replace::Way::kInPlace;
                s.error = destination.locate(out.c_str(), true);
                if (s.error == 0) s.error = writer.create(destination, 0644);
                if (s.error == 0) s.error = writer.reserve(bytes.size());
                if (s.error == 0) s.error = writer.write(bytes.data(), bytes.size(), true);
            } else {
                s = save(out, bytes);
            }
            gBeforeReserve = nullptr;
            if (c.meets == Meets::kEnd) return "the writer was not ended: " + describe(s);
            if (c.meets == Meets::kNameTaken) {
                if (!unnamed) return "";  // created under the name: no other file could take it
                if (s.error != replace::kNameTaken) return "expected File exists, got " + describe(s);
                return readFile(out) == "theirs" ? "" : "the other file was changed";
            }
            if (s.way != replace::Way::kInPlace || s.error != 0) return "expected a save in place, got " + describe(s);
            return readFile(out) == bytes ? "" : "the file is not whole";
        });
        std::string left;
        if (c.meets == Meets::kEnd && unnamed && access(out.c_str(), F_OK) == 0)
            left = "a file of " + std::to_string(statOf(out).st_size) + " bytes was left under the name";
        if (c.writer == Writer::kAppendOnlyFolder) setAppendOnly(folder, false);
        if (!finding.empty()) return c.what + std::string(": ") + finding;
        if (!left.empty()) return c.what + std::string(": ") + left;
    }
    return skipped;
}

// Fault 13: a folder whose path leaves no room under PATH_MAX for a temporary's path, or
// none for the folder a link in it leads to. Every step works relative to the folder, so
// the path's length changes nothing: a new file and an existing one are replaced through
// a temporary.
Finding folderPathNearTheLimit() {
    Scratch scratch;
    std::string folder = scratch.path();
    const std::string part(200, 'd');
    while (folder.size() + 1 + part.size() < PATH_MAX - 24) {
        folder += "/" + part;
        if (mkdir(folder.c_str(), 0755) != 0) return std::string("setup failed: ") + strerror(errno);
    }
    folder += "/" + std::string(PATH_MAX - 24 - folder.size() - 1, 'e');
    if (mkdir(folder.c_str(), 0755) != 0) return std::string("setup failed: ") + strerror(errno);
    for (const bool exists : {false, true}) {
        const std::string out = folder + "/out";
        const std::string what = exists ? "an existing file: " : "a new file: ";
        if (exists && !writeFile(out, "old")) return what + "setup failed";
        const ino_t before = statOf(out).st_ino;
        const Saved s = save(out, "new bytes");
        if (s.way != replace::Way::kReplace || s.error != 0) return what + "expected a replace, got " + describe(s);
        if (readFile(out) != "new bytes" || (exists && statOf(out).st_ino == before)) return what + "not replaced";
        if (namesIn(folder) != std::vector<std::string>{"out"}) return what + "a temporary was left";
    }
    // A link beside it to a file in a folder below, whose path is longer than PATH_MAX.
    const std::string below(40, 'b');
    const int fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const bool made = fd >= 0 && mkdirat(fd, below.c_str(), 0755) == 0 &&
                      symlink((below + "/linked").c_str(), (folder + "/link").c_str()) == 0;
    if (fd >= 0) close(fd);
    if (!made) return "setup of the link failed";
    const Saved s = save(folder + "/link", "through the link");
    if (s.way != replace::Way::kReplace || s.error != 0) return "through a link: expected a replace, got " + describe(s);
    const int linked = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int below_fd = linked >= 0 ? openat(linked, below.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC) : -1;
    const int file = below_fd >= 0 ? openat(below_fd, "linked", O_RDONLY | O_CLOEXEC) : -1;
    char bytes[64] = {};
    const ssize_t n = file >= 0 ? read(file, bytes, sizeof bytes - 1) : -1;
    for (const int open_fd : {linked, below_fd, file})
        if (open_fd >= 0) close(open_fd);
    return n >= 0 && std::string(bytes) == "through the link" ? "" : "through a link: the save did not land";
}

// Runs `first` in this process and, once its bytes are written but not yet cut to length,
// `second` in a child process, which waits for its turn; the first goes on once the second
// is done, or after long enough for it to be waiting. What each reported: the first's
// save, and 'y' when the second wrote in place with success ('n' otherwise, '?' when it
// told nothing).
struct TwoSaves {
    bool piped = true;
    bool started = false;  // the second was started
    Saved first;
    char second = 'n';
};
TwoSaves secondDuringFirstsCut(const std::function<Saved()>& first, const std::function<Saved()>& second) {
    TwoSaves out;
    int go[2], told[2];
    if (pipe(go) != 0 || pipe(told) != 0) {
        out.piped = false;
        return out;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(go[1]);
        close(told[0]);
        char c;
        if (read(go[0], &c, 1) != 1) _exit(1);
        const Saved s = second();
        const char result = s.way == replace::Way::kInPlace && s.error == 0 ? 'y' : 'n';
        _exit(write(told[1], &result, 1) == 1 ? 0 : 1);
    }
    close(go[0]);
    close(told[1]);
    std::function<void(int)> startSecond = [&](int) {
        if (out.started) return;
        out.started = true;
        if (write(go[1], "g", 1) != 1) return;
        // Until it is done, or long enough for it to be waiting for its turn.
        struct pollfd done = {told[0], POLLIN, 0};
        poll(&done, 1, 500);
    };
    gBeforeCut = &startSecond;
    out.first = first();
    gBeforeCut = nullptr;
    if (read(told[0], &out.second, 1) != 1) out.second = '?';
    waitpid(child, nullptr, 0);
    close(go[1]);
    close(told[0]);
    return out;
}

// Fault 14: two saves of one file that must be written in place (it has a second link) at
// once, the second started while the first's bytes are written but not yet cut to length.
// They take turns: the file ends as one whole save, and both report success.
Finding twoInPlaceSavesAtOnce() {
    Scratch scratch;
    const std::string photo = scratch.file("photo.jpg");
    const std::string first(2603, 'a'), second(2634, 'b');
    if (!writeFile(photo, std::string(3000, 'o')) || link(photo.c_str(), scratch.file("twin.jpg").c_str()) != 0)
        return "setup failed";
    return inChild([&]() -> Finding {
        const TwoSaves both =
            secondDuringFirstsCut([&] { return save(photo, first); }, [&] { return save(photo, second); });
        const Saved& s = both.first;
        if (!both.piped) return "pipe failed";
        if (!both.started) return "the second saver was not started: " + describe(s);
        if (s.way != replace::Way::kInPlace || s.error != 0) return "the first save: " + describe(s);
        if (both.second != 'y') return "the second save did not report success";
        const std::string now = readFile(photo);
        if (now == first || now == second) return "";
        return "torn: " + std::to_string(now.size()) + " bytes, " +
               std::to_string(std::count(now.begin(), now.end(), 'b')) + " of the second save's";
    });
}

// Fault 15: an in-place write (a file with a second link) that the file size limit or the
// disk's room stops: it fails before the first byte changes, and the file stays whole.
Finding inPlaceWriteStoppedBeforeItsFirstByte() {
    struct Case {
        const char* what;
        size_t oldSize, newSize;
        rlim_t limit;   // RLIM_INFINITY: none
        bool sparse;    // the old file is a hole on a file system with less room than its length
        int error;
    } cases[] = {
        {"a limit below both sizes, the file shrinking", 4000, 3900, 2048, false, EFBIG},
        {"a limit below both sizes, the file growing", 4000, 5000, 2048, false, EFBIG},
        {"a limit between the sizes", 3000, 5000, 4096, false, EFBIG},
        {"a sparse file longer than the room left", 512 * 1024, 512 * 1024, RLIM_INFINITY, true, ENOSPC},
    };
    Scratch scratch;
    for (const Case& c : cases) {
        const Finding finding = inChild([&]() -> Finding {
            std::string folder = scratch.path();
            if (c.sparse) {
                if (Finding f = ownMountNamespace(); !f.empty()) return f;
                folder = scratch.file("mnt");
                mkdir(folder.c_str(), 0755);
                if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=256k") != 0)
                    return skip(std::string("no tmpfs: ") + strerror(errno));
            }
            const std::string photo = folder + "/limit.jpg", twin = folder + "/twin.jpg";
            unlink(photo.c_str());
            unlink(twin.c_str());
            std::string old(c.oldSize, 'o');
            if (c.sparse) {
                const int fd = open(photo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                const bool made = fd >= 0 && pwrite(fd, "head", 4, 0) == 4 &&
                                  pwrite(fd, "tail", 4, static_cast<off_t>(c.oldSize - 4)) == 4;
                if (fd >= 0) close(fd);
                if (!made) return "setup failed";
                old = "head" + std::string(c.oldSize - 8, '\0') + "tail";
            } else if (!writeFile(photo, old)) {
                return "setup failed";
            }
            if (link(photo.c_str(), twin.c_str()) != 0) return "setup failed";
            signal(SIGXFSZ, SIG_IGN);
            const struct rlimit limit = {c.limit, c.limit};
            if (c.limit != RLIM_INFINITY && setrlimit(RLIMIT_FSIZE, &limit) != 0) return "cannot set the limit";
            const Saved s = save(photo, std::string(c.newSize, 'n'));
            if (s.way != replace::Way::kInPlace || s.error != c.error)
                return std::string("expected a failed in-place write (") + strerror(c.error) + "), got " + describe(s);
            const std::string now = readFile(photo);
            if (now == old) return "";
            return "the file changed: " + std::to_string(std::count(now.begin(), now.end(), 'n')) + " new bytes";
        });
        if (!finding.empty()) return c.what + std::string(": ") + finding;
    }
    return "";
}

// Fault 16: on a FUSE file system, another saver's rename makes the file a save has just
// found vanish (the status of the descriptor just opened, or the write check, gives ENOENT).
// The save looks at the name again and replaces the file that holds it now.
Finding nameChangesBetweenTheSteps() {
    enum class Vanishes { kStatus, kWriteCheck };
    const struct Case {
        const char* what;
        Vanishes where;
    } cases[] = {{"the status of the file just opened", Vanishes::kStatus},
                 {"the write check", Vanishes::kWriteCheck}};
    for (const Case& c : cases) {
        Scratch scratch;
        const std::string photo = scratch.file("photo.jpg"), other = scratch.file("other");
        if (!writeFile(photo, "first")) return "setup failed";
        int vanished = 0;
        // Another saver of this user renames its file over the name; the file system then
        // answers for the file found that it is gone.
        auto superseded = [&]() {
            if (vanished++ > 0) return false;
            return writeFile(other, "another saver's") && rename(other.c_str(), photo.c_str()) == 0;
        };
        std::function<bool(int)> status = [&](int) { return superseded(); };
        std::function<bool()> check = [&]() { return superseded(); };
        if (c.where == Vanishes::kStatus) gPathStatusVanishes = &status;
        if (c.where == Vanishes::kWriteCheck) gWriteCheckVanishes = &check;
        const Saved s = save(photo, "new bytes");
        gPathStatusVanishes = nullptr;
        gWriteCheckVanishes = nullptr;
        const std::string what = c.what + std::string(": ");
        if (vanished == 0) return what + "the name was not changed";
        if (s.way != replace::Way::kReplace || s.error != 0) return what + "expected a replace, got " + describe(s);
        if (readFile(photo) != "new bytes") return what + "the save did not land";
        if (namesIn(scratch.path()) != std::vector<std::string>{"photo.jpg"}) return what + "a temporary was left";
    }
    return "";
}

// Fault 16 on a FUSE file system itself (bindfs over a folder of the row's own): 16 savers
// of one user save one file at once, superseding each other. Every save reports success,
// and the file ends as one whole save.
Finding saversSupersedingEachOtherOnFuse() {
    if (access("/usr/bin/bindfs", X_OK) != 0 || access("/dev/fuse", R_OK) != 0) return skip("needs bindfs and /dev/fuse");
    Scratch scratch;
    const std::string under = scratch.file("under"), mnt = scratch.file("mnt");
    mkdir(under.c_str(), 0755);
    mkdir(mnt.c_str(), 0755);
    return inChild([&]() -> Finding {
        if (Finding f = ownMountNamespace(); !f.empty()) return f;
        if (runTool("bindfs '" + under + "' '" + mnt + "' >/dev/null 2>&1") != 0) return skip("bindfs cannot mount here");
        const std::string photo = mnt + "/photo.jpg";
        constexpr int kSavers = 16, kSaves = 40;
        // A version says who saved it, and is as long as its saver's number makes it.
        auto version = [](int saver, int save) {
            return std::string(1000 + saver * 97, static_cast<char>('a' + saver)) + std::to_string(save);
        };
        Finding finding = writeFile(photo, version(0, 0)) ? "" : "setup failed";
        int report[2];
        if (finding.empty() && pipe(report) != 0) finding = "pipe failed";
        std::vector<pid_t> savers;
        for (int saver = 0; finding.empty() && saver < kSavers; ++saver) {
            const pid_t pid = fork();
            if (pid == 0) {
                int failed = 0;
                for (int i = 0; i < kSaves; ++i)
                    if (save(photo, version(saver, i)).error != 0) ++failed;
                _exit(write(report[1], &failed, sizeof failed) == sizeof failed ? 0 : 1);
            }
            savers.push_back(pid);
        }
        int failed = 0;
        for (pid_t pid : savers) {
            int n = 0;
            if (read(report[0], &n, sizeof n) == sizeof n) failed += n;
            waitpid(pid, nullptr, 0);
        }
        if (finding.empty() && failed != 0)
            finding = std::to_string(failed) + " of " + std::to_string(kSavers * kSaves) + " saves reported failure";
        const std::string now = readFile(photo);
        bool whole = false;
        for (int saver = 0; saver < kSavers && !whole; ++saver)
            for (int i = 0; i < kSaves && !whole; ++i) whole = now == version(saver, i);
        if (finding.empty() && !whole) finding = "the file is not one whole save";
        if (runTool("fusermount -u '" + mnt + "'") != 0) finding += " (unmount failed)";
        return finding;
    });
}

// Fault 17: any process that can open the file can hold a lock on it (a reader with
// `flock -s`, another user with read access alone): an in-place save waits for its turn
// only a bounded time, then fails saying the file is in use, and leaves it as it was.
Finding readersLockStallsNoSave() {
    Scratch scratch;
    const std::string photo = scratch.file("photo.jpg"), old = std::string(713, 'o');
    if (!writeFile(photo, old, 0644) || link(photo.c_str(), scratch.file("twin.jpg").c_str()) != 0)
        return "setup failed";
    int ready[2], stop[2];
    if (pipe(ready) != 0 || pipe(stop) != 0) return "pipe failed";
    const pid_t holder = fork();
    if (holder == 0) {
        close(ready[0]);
        close(stop[1]);
        if (geteuid() == 0 && !become(kOther, kOther)) _exit(1);
        const int fd = open(photo.c_str(), O_RDONLY | O_CLOEXEC);
        const char held = fd >= 0 && flock(fd, LOCK_SH) == 0 ? 'y' : 'n';
        if (write(ready[1], &held, 1) != 1) _exit(1);
        char c;
        _exit(read(stop[0], &c, 1) >= 0 ? 0 : 1);
    }
    close(ready[1]);
    close(stop[0]);
    char held = 'n';
    const bool holding = read(ready[0], &held, 1) == 1 && held == 'y';
    replace::Settings briefly = settings();
    briefly.turnWaitMs = 100;
    const Saved s = holding ? save(photo, std::string(1114, 'n'), briefly) : Saved();
    close(stop[1]);
    waitpid(holder, nullptr, 0);
    if (!holding) return "the reader did not lock the file";
    if (s.way != replace::Way::kInPlace || s.error != replace::kInUse)
        return "expected a failed in-place save (the file in use), got " + describe(s);
    return readFile(photo) == old ? "" : "the file changed";
}

// Fault 18: while a save waits for the turn of a file with a second link, the link is
// taken away and another saver's file renamed over the name. The name is checked after
// the wait: the save does not land beside the name and report success, it fails and
// leaves the file the name holds now as it is.
Finding nameChangesWhileASaveWaits() {
    Scratch scratch;
    const std::string photo = scratch.file("photo.jpg"), twin = scratch.file("twin.jpg"), other = scratch.file("other");
    if (!writeFile(photo, "first") || link(photo.c_str(), twin.c_str()) != 0) return "setup failed";
    const struct stat found = statOf(photo);
    bool changed = false;
    std::function<void(int)> change = [&](int fd) {
        struct stat locked;
        if (changed || fstat(fd, &locked) != 0 || !replace::sameFile(locked, found)) return;
        changed = unlink(twin.c_str()) == 0 && writeFile(other, "another saver's") &&
                  rename(other.c_str(), photo.c_str()) == 0;
    };
    gBeforeExclusiveLock = &change;
    const Saved s = save(photo, "new bytes");
    gBeforeExclusiveLock = nullptr;
    if (!changed) return "the name was not changed during the wait: " + describe(s);
    if (s.way != replace::Way::kInPlace || s.error != replace::kNameTaken)
        return "expected a failed in-place save (File exists), got " + describe(s);
    if (readFile(photo) != "another saver's") return "the file at the name changed";
    return namesIn(scratch.path()) == std::vector<std::string>{"photo.jpg"} ? "" : "a temporary was left";
}

// Fault 19: two rewrites of one file that must be written in place, each reading the
// file and writing it back with its own first byte, the second started while the first's
// bytes are written but not yet cut to length. Each reads within its turn: the file ends
// as one whole version, the second's over the first's.
Finding rewritesReadWithinTheirTurn() {
    Scratch scratch;
    const std::string photo = scratch.file("photo.jpg");
    if (!writeFile(photo, std::string(5091, 'o')) || link(photo.c_str(), scratch.file("twin.jpg").c_str()) != 0)
        return "setup failed";
    // Reads the file within its turn and writes it back with `mark` first; with a
    // `length`, writes that many bytes of `mark` instead. No turn is missed for want of time.
    auto rewrite = [&](char mark, size_t length) {
        replace::Settings patient = settings();
        patient.turnWaitMs = 60000;
        replace::Replacement replacement(patient);
        Saved s;
        s.way = replacement.prepare(photo.c_str());
        s.error = s.way == replace::Way::kInPlace ? replacement.takeTurn() : EINVAL;
        if (s.error != 0) return s;
        std::string bytes = length != 0 ? std::string(length, mark) : readFile(photo);
        bytes[0] = mark;
        s.error = replacement.save(bytes.data(), bytes.size());
        return s;
    };
    return inChild([&]() -> Finding {
        const TwoSaves both = secondDuringFirstsCut([&] { return rewrite('a', 2603); }, [&] { return rewrite('b', 0); });
        const Saved& s = both.first;
        if (!both.piped) return "pipe failed";
        if (!both.started) return "the second rewrite was not started: " + describe(s);
        if (s.way != replace::Way::kInPlace || s.error != 0) return "the first rewrite: " + describe(s);
        if (both.second != 'y') return "the second rewrite did not report success";
        const std::string now = readFile(photo);
        if (now == "b" + std::string(2602, 'a')) return "";
        return "not one whole version: " + std::to_string(now.size()) + " bytes, " +
               std::to_string(std::count(now.begin(), now.end(), 'o')) + " of the old file's";
    });
}

// Fault 20: room taken for an in-place write (a file with a second link, growing from 713
// to 1114 bytes) does not change the file: a writer ended just after it leaves the file as
// it was, without trailing zeros.
Finding writerEndedAfterItsReservation() {
    Scratch scratch;
    const std::string photo = scratch.file("photo.jpg"), old(713, 'o');
    if (!writeFile(photo, old) || link(photo.c_str(), scratch.file("twin.jpg").c_str()) != 0) return "setup failed";
    const Finding finding = inChild([&]() -> Finding {
        std::function<void(int)> end = [](int) { _exit(0); };
        gAfterReserve = &end;
        const Saved s = save(photo, std::string(1114, 'n'));
        gAfterReserve = nullptr;
        return "the writer was not ended: " + describe(s);
    });
    if (!finding.empty()) return finding;
    const std::string now = readFile(photo);
    return now == old ? "" : "the file changed: " + std::to_string(now.size()) + " bytes";
}

// Fault 21: the folder's sync after the rename fails. A file system that cannot sync a
// folder (EINVAL) is no failure and nothing to tell; an I/O error is told to the writer
// (which logs it); the save has landed either way.
Finding folderThatCannotBeSynced() {
    for (const int error : {EINVAL, EIO}) {
        Scratch scratch;
        const std::string photo = scratch.file("photo.jpg"), what = std::string(strerror(error)) + ": ";
        if (!writeFile(photo, "old")) return "setup failed";
        gFolderSyncError = error;
        const Saved s = save(photo, "new");
        gFolderSyncError = 0;
        if (s.way != replace::Way::kReplace || s.error != 0) return what + "expected a replace, got " + describe(s);
        if (readFile(photo) != "new") return what + "the save did not land";
        const int told = error == EINVAL ? 0 : error;
        if (s.folderSyncError != told)
            return what + "the writer was told " + (s.folderSyncError != 0 ? strerror(s.folderSyncError) : "nothing");
    }
    return "";
}

// Fault 22: in an append-only folder, what no save can replace nor write over leaves no
// temporary behind: a link at the name where links are not followed (every save would
// leave one it cannot remove), and a temporary to be named at its rename, the folder made
// append-only after it was made.
Finding appendOnlyFolderKeepsNoTemporary() {
    enum class Case { kLinkNotFollowed, kAppendOnlySinceMade };
    std::string skipped;
    for (const Case c : {Case::kLinkNotFollowed, Case::kAppendOnlySinceMade}) {
        const std::string what = c == Case::kLinkNotFollowed ? "a link not followed: " : "append-only since made: ";
        Scratch scratch;
        const std::string folder = scratch.file("folder"), out = folder + "/out";
        if (mkdir(folder.c_str(), 0755) != 0) return what + "setup failed";
        if (c == Case::kLinkNotFollowed ? symlink("../target", out.c_str()) != 0 : !writeFile(out, "old"))
            return what + "setup failed";
        if (!setAppendOnly(folder, true)) {
            skipped = skip(std::string("no append-only folders here: ") + strerror(errno));
            continue;
        }
        setAppendOnly(folder, false);
        // Where the folder takes no unnamed files, the temporary has its name from the
        // start: nothing can take it away from a folder made append-only since.
        if (c == Case::kAppendOnlySinceMade && !takesUnnamedFiles(folder)) {
            skipped = skip("no unnamed temporaries here");
            continue;
        }
        replace::Settings with = settings();
        with.followLinks = c != Case::kLinkNotFollowed;
        with.nameAtCommit = c == Case::kAppendOnlySinceMade;
        Finding finding;
        for (int i = 0; i < 2 && finding.empty(); ++i) {
            if (c == Case::kLinkNotFollowed) {
                setAppendOnly(folder, true);
                const Saved s = save(out, "new", with);
                if (s.error != EPERM) finding = "expected a refused save (EPERM), got " + describe(s);
            } else {
                replace::Replacement replacement(with);
                const replace::Way way = replacement.prepare(out.c_str());
                if (way != replace::Way::kReplace) {
                    finding = std::string("expected a replace, got ") + wayName(way);
                    break;
                }
                setAppendOnly(folder, true);
                const int error = replacement.save("new", 3);
                if (error != EPERM) finding = std::string("expected a refused rename (EPERM), got ") + strerror(error);
            }
            setAppendOnly(folder, false);
        }
        const std::vector<std::string> left = namesIn(folder);
        if (!finding.empty()) return what + finding;
        if (left != std::vector<std::string>{"out"}) return what + std::to_string(left.size() - 1) + " temporaries left";
        if (c == Case::kAppendOnlySinceMade && readFile(out) != "old") return what + "the file changed";
    }
    return skipped;
}

// Fault 23: room is taken for an in-place write (a file with a second link) before its
// turn, and meanwhile another writer rewrites the file to another length within its own
// turn. Whether the save's turn then does not come (the other still holds it) and the room
// is given back, or it comes and the write stops before its first byte (the file size
// limit), the file stays as the other writer left it: its length is read, and the file
// cut, only within the save's own turn.
Finding fileRewrittenBetweenReservationAndTurn() {
    for (const bool turnComes : {false, true}) {
        const std::string what = turnComes ? "the write stopped in its turn: " : "the turn did not come: ";
        Scratch scratch;
        const std::string photo = scratch.file("photo.jpg"), theirs(20000, 't');
        if (!writeFile(photo, std::string(713, 'o')) || link(photo.c_str(), scratch.file("twin.jpg").c_str()) != 0)
            return what + "setup failed";
        replace::Settings briefly = settings();
        briefly.turnWaitMs = 100;
        replace::Replacement replacement(briefly);
        if (replacement.prepare(photo.c_str()) != replace::Way::kInPlace || replacement.openInPlace() != 0)
            return what + "not opened in place";
        replace::InPlaceWrite& writer = replacement.inPlace();
        if (writer.reserve(5000) != 0) return what + "no room reserved";
        // The other writer, in its turn.
        const int other = open(photo.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
        const bool rewritten = other >= 0 && flock(other, LOCK_EX) == 0 &&
                               write(other, theirs.data(), theirs.size()) == static_cast<ssize_t>(theirs.size());
        if (turnComes && other >= 0) flock(other, LOCK_UN);
        int error = writer.takeTurn(replacement.destination(), briefly.turnWaitMs);
        if (!turnComes) {
            writer.release();
        } else if (error == 0) {
            struct rlimit limit;
            getrlimit(RLIMIT_FSIZE, &limit);
            const struct rlimit lowered = {4096, limit.rlim_max};
            signal(SIGXFSZ, SIG_IGN);
            setrlimit(RLIMIT_FSIZE, &lowered);
            const std::string ours(5000, 'n');
            error = writer.write(ours.data(), ours.size(), false);
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (other >= 0) close(other);
        if (!rewritten) return what + "the other writer did not rewrite the file";
        if (error != (turnComes ? EFBIG : replace::kInUse))
            return what + "unexpected outcome: " + (error != 0 ? strerror(error) : "no error");
        const std::string now = readFile(photo);
        if (now != theirs)
            return what + "the other writer's file changed: " + std::to_string(now.size()) + " bytes, " +
                   std::to_string(std::count(now.begin(), now.end(), 't')) + " of its own";
    }
    return "";
}

// Fault 24: each save removed the temporaries of ended writers by reading its whole folder:
// in a folder of 100,000 files, hundreds of reads of it per save. A save lists no folder,
// and still removes the temporary of a writer that ended before its rename.
Finding saveListsNoFolder() {
    Scratch scratch;
    const std::string photo = scratch.file("photo.jpg");
    if (!writeFile(photo, "old")) return "setup failed";
    const Finding ended = inChild([&]() -> Finding {
        std::function<void(replace::Step, const char*)> end = [](replace::Step step, const char*) {
            if (step == replace::Step::kBeforeRename) _exit(0);
        };
        gHook = &end;
        const Saved s = save(photo, "ended");
        return "the writer was not ended: " + describe(s);
    });
    if (!ended.empty()) return ended;
    if (namesIn(scratch.path()).size() != 2) return "the ended writer left no temporary";
    gListings = 0;
    gCountListings = true;
    const Saved s = save(photo, "new");
    gCountListings = false;
    if (s.way != replace::Way::kReplace || s.error != 0) return "expected a replace, got " + describe(s);
    if (gListings != 0) return "the save listed a folder (" + std::to_string(gListings) + " calls)";
    if (readFile(photo) != "new") return "the save did not land";
    return namesIn(scratch.path()) == std::vector<std::string>{"photo.jpg"} ? "" : "the ended writer's temporary was left";
}

struct Row {
    const char* fault;
    Finding (*run)();
};

// One row for each way a save used to go wrong.
const Row kRows[] = {
    {"1: another user opens the temporary of a private file", temporaryOpenedByAnotherUser},
    {"2: the folder is swapped for a link during the save", folderSwappedForALink},
    {"3: the group, ACL, attributes and mode of the file", rightsOfTheFileKept},
    {"4: no free inode for a temporary", noFreeInode},
    {"5: a file system that cannot set a mode", fileSystemThatCannotSetAMode},
    {"6: room for every in-place write before the first", roomForEveryInPlaceWrite},
    {"7: the save shows no write of the old file", nothingWrittenToTheOldFile},
    {"8: another user's file takes the temporary's name", temporaryNameTaken},
    {"9: another user's file in a sticky folder others may write", fileOfAnotherUserInASharedStickyFolder},
    {"10: an attribute grows while it is read", attributeGrowsWhileRead},
    {"11: the mount point is the file found, not the name", mountPointAskedOfTheFileFound},
    {"12: a new file written in place shows only whole", newFileShowsOnlyWhole},
    {"13: a folder path that leaves no room for a temporary's path", folderPathNearTheLimit},
    {"14: two in-place saves of one file at once", twoInPlaceSavesAtOnce},
    {"15: a size limit or a full disk stops an in-place write", inPlaceWriteStoppedBeforeItsFirstByte},
    {"16: the name changes between the steps of a save", nameChangesBetweenTheSteps},
    {"16: savers of one user superseding each other on FUSE", saversSupersedingEachOtherOnFuse},
    {"17: a reader's lock does not stall an in-place save", readersLockStallsNoSave},
    {"18: the name changes while an in-place save waits for its turn", nameChangesWhileASaveWaits},
    {"19: two rewrites of one file in place at once", rewritesReadWithinTheirTurn},
    {"20: a writer ended after its reservation", writerEndedAfterItsReservation},
    {"21: a folder that cannot be synced", folderThatCannotBeSynced},
    {"22: an append-only folder keeps no temporary", appendOnlyFolderKeepsNoTemporary},
    {"23: the file rewritten in another's turn after the room was taken", fileRewrittenBetweenReservationAndTurn},
    {"24: a save lists no folder", saveListsNoFolder},
    {"a system without /proc", withoutProc},
};

TEST(ReplaceFile, ProtocolHoldsWhereSavesWentWrong) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.fault);
        const Finding finding = inChild(row.run);
        if (finding.rfind("skip: ", 0) == 0) {
            std::printf("row \"%s\" skipped: %s\n", row.fault, finding.c_str() + 6);
            continue;
        }
        EXPECT_EQ(finding, "");
    }
}

}  // namespace
