// Files, numbers as text, base64, PNG encoding and the dump folder.
#include <android/log.h>
#include <gtest/gtest.h>
#include <hostplatform/testing/ChildProcess.h>
#include <hostplatform/testing/FailingWriteCheck.h>
#include <hostplatform/testing/HaltedWriters.h>
#include <hostplatform/testing/MemoryFolder.h>
#include <hostplatform/testing/ReadLease.h>
#include <hostplatform/testing/UnnamedTemporaries.h>
#include <liblog/capture.h>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <linux/capability.h>
#include <locale>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

#include "BufferManager.h"
#include "TempDir.h"
#include "TestingHooks.h"
#include "pack/PackUtils.h"
#include "util/Base64.h"
#include "util/NumberText.h"
#include "util/Stopwatch.h"
#include "util/Utils.h"

using namespace stereo;
using stereo::testing::Bytes;
using stereo::testing::TempDir;
using hostplatform::testing::ChildResult;
using hostplatform::testing::ChildSetup;
using hostplatform::testing::Halt;
using hostplatform::testing::HaltedWrite;
using hostplatform::testing::StoppedWriters;
using hostplatform::testing::WriterRights;
using hostplatform::testing::runInChild;
using hostplatform::testing::startHaltedWriter;
using hostplatform::testing::stopWriterHere;
using hostplatform::testing::unnamedTemporariesAvailable;
using hostplatform::testing::writerRightsCases;
using hostplatform::testing::writerSetup;
namespace vt = stereo::testing;

namespace {


using UtilsTest = vt::ArenaTest;

TEST_F(UtilsTest, ReadFileRefusesWhatIsNotARegularFile) {
    TempDir dir;
    vt::writeFile(dir.file("empty"), {});
    mkfifo(dir.file("fifo").c_str(), 0600);
    mkdir(dir.file("dir").c_str(), 0700);
    {  // sparse, one byte beyond what a 32-bit size can hold
        const int fd = open(dir.file("huge").c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_EQ(ftruncate(fd, (off_t(1) << 32) + 1), 0);
        close(fd);
    }
    uint8_t marker = 0;
    const StereoBuffer untouched(&marker, 1);
    struct Case {
        const char* name;
        bool logs;
    } cases[] = {{"missing", false}, {"fifo", true}, {"dir", true}, {"huge", true}};
    for (const Case& c : cases) {
        hostplatform::testing::LogCapture log;
        StereoBuffer out = untouched;
        Utils::readFileToBuffer(dir.file(c.name), out);  // the FIFO must not block
        EXPECT_EQ(out.data, untouched.data) << c.name;
        EXPECT_EQ(log.entries().size(), c.logs ? 1u : 0u) << c.name;
    }
    StereoBuffer out = untouched;
    Utils::readFileToBuffer(dir.file("empty"), out);
    EXPECT_NE(out.data, untouched.data);
    EXPECT_EQ(out.size, 0u);
}

TEST_F(UtilsTest, WriteReplacesAtomicallyAndKeepsTheMode) {
    TempDir dir;
    const std::string path = dir.file("photo.jpg");
    vt::writeFile(path, vt::bytesOf("old"));
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(symlink("photo.jpg", dir.file("link.jpg").c_str()), 0);

    EXPECT_FALSE(Utils::writeBufferToFile(path, StereoBuffer()));  // empty: nothing happens
    EXPECT_EQ(vt::readFile(path), vt::bytesOf("old"));

    Bytes fresh = vt::bytesOf("new contents");
    EXPECT_TRUE(Utils::writeBufferToFile(dir.file("link.jpg"), StereoBuffer(fresh.data(), fresh.size())));
    struct stat st;
    ASSERT_EQ(lstat(dir.file("link.jpg").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));  // the link stays, its target is replaced
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(vt::readFile(path), fresh);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"link.jpg", "photo.jpg"}));

    // A missing last directory level is created, for buffers and for text.
    EXPECT_TRUE(Utils::writeBufferToFile(dir.file("sub/new.jpg"), StereoBuffer(fresh.data(), fresh.size())));
    EXPECT_EQ(vt::readFile(dir.file("sub/new.jpg")), fresh);
    Utils::writeStringToFile(dir.file("text/a.txt"), "line");
    Utils::writeStringToFile(dir.file("text/b.txt"), "");
    EXPECT_EQ(vt::readFile(dir.file("text/a.txt")), vt::bytesOf("line"));
    EXPECT_EQ(Utils::isFileExist(dir.file("text/b.txt").c_str()), -1);
    EXPECT_EQ(Utils::isDirExist(dir.file("text").c_str()), 0);
    EXPECT_EQ(Utils::isDirExist(path.c_str()), -1);
}

TEST_F(UtilsTest, FailedWriteLeavesThePhotoAndNoTemporaryFile) {
    TempDir dir;
    const std::string path = dir.file("photo.jpg");
    const Bytes original = vt::pattern(1000, 1);
    vt::writeFile(path, original);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child may write at most 4 KiB per file; the rewrite needs 64 KiB.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        Bytes big = vt::pattern(65536, 2);
        const bool ok = Utils::writeBufferToFile(path, StereoBuffer(big.data(), big.size()));
        _exit(ok ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write must report failure";
    EXPECT_EQ(vt::readFile(path), original);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"photo.jpg"}));
}

ino_t inodeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

uid_t ownerOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

// Gives the photo and its folder to the user `uid`, group `gid`: a photo of that user's
// own, in a folder where that user may make temporary files.
::testing::AssertionResult giveTo(const TempDir& dir, const std::string& path, uid_t uid, gid_t gid) {
    for (const std::string& name : {path, dir.path()})
        if (chown(name.c_str(), uid, gid) != 0) return ::testing::AssertionFailure() << "chown " << name;
    return ::testing::AssertionSuccess();
}

// A replace would change what the file is: its owner, its other names, or it cannot be
// made at all. Such files are written in place; the others are still replaced.
TEST_F(UtilsTest, WriteGoesInPlaceWhereAReplaceWouldChangeTheFile) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
    const struct passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const Bytes fresh = vt::pattern(3000, 9);
    auto write = [&fresh](const std::string& path) {
        Bytes copy = fresh;
        return Utils::writeBufferToFile(path, StereoBuffer(copy.data(), copy.size()));
    };
    struct Case {
        const char* name;
        mode_t dirMode;
        bool fileOfNobody;    // else root's
        bool secondLink;
        bool asNobody;        // the writer
        bool inPlace;
        const char* logged;   // the reason logged for an in-place write
    } cases[] = {
        {"read-only folder", 0755, true, false, true, true, "no temporary file: Permission denied"},
        {"another user's file", 0777, false, false, true, true, "owned by another user"},
        {"second hard link", 0755, false, true, false, true, "it has 2 links"},
        {"own file", 0755, false, false, false, false, nullptr},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.file("photo.jpg"), link = dir.file("other.jpg");
        vt::writeFile(path, vt::pattern(5000, 1));  // longer than the new contents
        ASSERT_EQ(chmod(dir.path().c_str(), c.dirMode), 0);
        ASSERT_EQ(chmod(path.c_str(), 0666), 0);
        if (c.fileOfNobody) {
            ASSERT_EQ(chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        }
        if (c.secondLink) {
            ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
        }
        const uid_t owner = ownerOf(path);
        const ino_t inode = inodeOf(path);
        hostplatform::testing::LogCapture log;
        if (c.asNobody) {
            EXPECT_TRUE(vt::asUnprivilegedUser([&] { return write(path); })) << c.name;
        } else {
            EXPECT_TRUE(write(path)) << c.name;
            EXPECT_TRUE(log.contains(ANDROID_LOG_INFO, "Vistrel/Utils",
                                     c.inPlace ? "<writeBufferToFile> " + path + " written in place: " + c.logged
                                               : "<writeBufferToFile> " + path + " replaced"))
                << c.name;
        }
        EXPECT_EQ(vt::readFile(path), fresh) << c.name;
        EXPECT_EQ(ownerOf(path), owner) << c.name;
        EXPECT_EQ(inodeOf(path) == inode, c.inPlace) << c.name;
        if (c.secondLink) {
            EXPECT_EQ(vt::readFile(link), fresh) << c.name;
        }
        EXPECT_EQ(dir.list().size(), c.secondLink ? 2u : 1u) << c.name;
    }
}

// The new file keeps the extended attributes of the one it replaces.
TEST_F(UtilsTest, ReplaceKeepsExtendedAttributes) {
    TempDir dir;
    const std::string path = dir.file("photo.jpg");
    vt::writeFile(path, vt::bytesOf("old"));
    if (setxattr(path.c_str(), "user.vistrel", "tag", 3, 0) != 0) GTEST_SKIP() << "no user attributes here";
    const ino_t inode = inodeOf(path);
    Bytes fresh = vt::bytesOf("new");
    EXPECT_TRUE(Utils::writeBufferToFile(path, StereoBuffer(fresh.data(), fresh.size())));
    EXPECT_NE(inodeOf(path), inode);
    char value[8] = {};
    EXPECT_EQ(getxattr(path.c_str(), "user.vistrel", value, sizeof value), 3);
    EXPECT_STREQ(value, "tag");
}

// The writer owns the photo and its folder. A photo it may not write as it stands (the
// owner's write bit is what counts) stays as it is, with the failure logged, as a plain
// write would; any other is replaced and keeps its mode. Root may write any photo.
TEST_F(UtilsTest, WriteHonoursTheModeOfTheWritersOwnPhoto) {
    const Bytes old = vt::pattern(5000, 1), fresh = vt::pattern(3000, 9);
    struct Case {
        mode_t mode;
        bool byRoot;  // else by an unprivileged user
        bool written;
    } cases[] = {
        {0444, false, false}, {0464, false, false}, {0604, false, true}, {0644, false, true}, {0444, true, true},
    };
    for (const Case& c : cases) {
        char name[32];
        snprintf(name, sizeof name, "0%o by %s", static_cast<unsigned>(c.mode), c.byRoot ? "root" : "a user");
        SCOPED_TRACE(name);
        if (c.byRoot && geteuid() != 0) continue;
        uid_t uid = 0;
        gid_t gid = 0;
        if (!c.byRoot) {
            ASSERT_TRUE(vt::unprivilegedUser(&uid, &gid));
        }
        TempDir dir;
        const std::string path = dir.file("photo.jpg");
        vt::writeFile(path, old);
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        ASSERT_TRUE(giveTo(dir, path, uid, gid));
        const ino_t inode = inodeOf(path);
        auto write = [&] {
            hostplatform::testing::LogCapture log;
            Bytes copy = fresh;
            const bool ok = Utils::writeBufferToFile(path, StereoBuffer(copy.data(), copy.size()));
            const std::string failure = "<writeBufferToFile> write fail, error: Permission denied ";
            return ok == c.written && log.contains(ANDROID_LOG_ERROR, "Vistrel/Utils", failure) != c.written &&
                   log.contains(ANDROID_LOG_INFO, "Vistrel/Utils", "<writeBufferToFile> " + path + " replaced") ==
                       c.written;
        };
        EXPECT_TRUE(c.byRoot ? write() : vt::asUnprivilegedUser(write));
        EXPECT_EQ(vt::readFile(path), c.written ? fresh : old);
        EXPECT_EQ(inodeOf(path) != inode, c.written);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(st.st_uid, uid);
        EXPECT_EQ(dir.list(), (std::vector<std::string>{"photo.jpg"}));  // no temporary file left
    }
}

// Whether the photo may be written is asked of the write itself: it meets the effective
// ids and capabilities, where access() answers for the real ids. A writer of another
// user given CAP_DAC_OVERRIDE may write root's 0644 photo (in place: another user owns
// it); root without CAP_DAC_OVERRIDE and CAP_FOWNER may not write its own 0444 photo,
// which stays as it is.
TEST_F(UtilsTest, WriteIsDecidedByWhatTheWriteItselfMeets) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to start writers with chosen capabilities";
    uid_t uid = 0;
    gid_t gid = 0;
    ASSERT_TRUE(vt::unprivilegedUser(&uid, &gid));
    const Bytes old = vt::pattern(5000, 1), fresh = vt::pattern(3000, 9);
    for (const WriterRights& c : writerRightsCases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("photo.jpg");
        vt::writeFile(path, old);  // root's, in root's folder
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        const ino_t inode = inodeOf(path);
        const ChildSetup setup = writerSetup(c, uid, gid);
        const ChildResult result = runInChild(setup, [&] {
            hostplatform::testing::LogCapture log;
            Bytes copy = fresh;
            const bool ok = Utils::writeBufferToFile(path, StereoBuffer(copy.data(), copy.size()));
            const bool inPlace = log.contains(ANDROID_LOG_INFO, "Vistrel/Utils",
                                              "<writeBufferToFile> " + path + " written in place: owned by another user");
            const bool refused =
                log.contains(ANDROID_LOG_ERROR, "Vistrel/Utils", "<writeBufferToFile> write fail, error: Permission denied ");
            return ok == c.writes && inPlace == c.writes && refused != c.writes;
        });
        if (result == ChildResult::kRefused) GTEST_SKIP() << "the kernel refused the writer's capabilities";
        EXPECT_EQ(result, ChildResult::kTrue);
        EXPECT_EQ(vt::readFile(path), c.writes ? fresh : old);
        EXPECT_EQ(inodeOf(path), inode);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(dir.list(), (std::vector<std::string>{"photo.jpg"}));
    }
}

// A rights check that fails for a reason that says nothing about the rights refuses
// nothing: the photo is written in place, and that write's own open decides. Here the
// check fails with EIO for names "access-fails*" (the first open for writing of each),
// under the library that ctest preloads for vistrel.failing_access; elsewhere the test
// is skipped.
TEST_F(UtilsTest, ARightsCheckThatFailsOtherwiseLeavesTheDecisionToTheOpen) {
    const Bytes old = vt::pattern(5000, 1), fresh = vt::pattern(3000, 9);
    struct Case {
        mode_t mode;
        bool written;
    } cases[] = {{0644, true}, {0444, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        uid_t uid = 0;
        gid_t gid = 0;
        ASSERT_TRUE(vt::unprivilegedUser(&uid, &gid));
        TempDir dir;
        const std::string path = dir.file("access-fails.jpg");
        vt::writeFile(path, old);
        if (!hostplatform::testing::failingWriteCheckPreloaded(dir.path()))
            GTEST_SKIP() << "needs the failing check of vistrel.failing_access";
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        ASSERT_TRUE(giveTo(dir, path, uid, gid));
        const ino_t inode = inodeOf(path);
        EXPECT_TRUE(vt::asUnprivilegedUser([&] {
            hostplatform::testing::LogCapture log;
            Bytes copy = fresh;
            const bool ok = Utils::writeBufferToFile(path, StereoBuffer(copy.data(), copy.size()));
            const std::string inPlace =
                "<writeBufferToFile> " + path + " written in place: its rights cannot be checked: Input/output error";
            return ok == c.written && log.contains(ANDROID_LOG_INFO, "Vistrel/Utils", inPlace) &&
                   log.contains(ANDROID_LOG_ERROR, "Vistrel/Utils",
                                "<writeBufferToFile> write fail, error: Permission denied ") != c.written;
        }));
        EXPECT_EQ(vt::readFile(path), c.written ? fresh : old);
        EXPECT_EQ(inodeOf(path), inode);
        EXPECT_EQ(dir.list(), (std::vector<std::string>{"access-fails.jpg"}));
    }
}

// Starts a write of `bytes` over `path` in a child process of the unprivileged user, and
// returns once the child has got where `halt` says (see startHaltedWriter()): a stopped
// one stops at `step`. With `ownPidNamespace` the child is the first process of a PID
// namespace of its own, where every such writer has the same pid.
pid_t startWriter(const std::string& path, const Bytes& bytes, Halt halt,
                  Utils::SaveStep step = Utils::SaveStep::kBeforeRename, bool ownPidNamespace = false) {
    HaltedWrite job;
    if (!vt::unprivilegedUser(&job.uid, &job.gid)) return -1;
    job.newPidNamespace = ownPidNamespace;
    job.installStop = [step] { vt::setSaveHook(step, [](const std::string&) { stopWriterHere(); }); };
    job.fileSizeLimit = 4096;
    job.write = [&path, &bytes] {
        Bytes copy = bytes;
        return Utils::writeBufferToFile(path, StereoBuffer(copy.data(), copy.size()));
    };
    return startHaltedWriter(job, halt);
}

// The one name in `dir` that `known` does not hold, "" when there is not exactly one;
// `known` takes every name in `dir`.
std::string newName(const TempDir& dir, std::vector<std::string>* known) {
    std::vector<std::string> now = dir.list(), added;
    std::set_difference(now.begin(), now.end(), known->begin(), known->end(), std::back_inserter(added));
    *known = now;
    return added.size() == 1 ? added[0] : std::string();
}

// A photo of the unprivileged user in a folder of that user's, holding `old`, and two
// more versions to write.
class UserPhotoTest : public UtilsTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(vt::unprivilegedUser(&uid, &gid));
        vt::writeFile(path, old);
        ASSERT_TRUE(giveTo(dir, path, uid, gid));
    }

    uid_t uid = 0;
    gid_t gid = 0;
    TempDir dir;
    const std::string path = dir.file("photo.jpg");
    const Bytes old = vt::pattern(20000, 1), fresh = vt::pattern(30000, 2), last = vt::pattern(25000, 3);
};

// A writer that ends between creating its temporary file and renaming it leaves the photo
// whole and its temporary behind; the next write of the photo removes the temporaries
// of writers that are gone: those that no writer holds locked. Those of a live writer
// stay, and so does every name of another file or another form (those of earlier builds,
// which gave the pid, among them).
TEST_F(UserPhotoTest, TemporariesOfEndedWritersGoWithTheNextWrite) {
    auto writeAsUser = [this](const Bytes& bytes) {
        return vt::asUnprivilegedUser([&] {
            Bytes copy = bytes;
            return Utils::writeBufferToFile(path, StereoBuffer(copy.data(), copy.size()));
        });
    };

    // Every writer removes what ended writers left before it starts, so the three
    // writers overlap: one lives on, one is killed, one dies of the file size limit.
    StoppedWriters stopped;
    std::vector<std::string> seen = dir.list();
    const pid_t live = stopped.add(startWriter(path, fresh, Halt::kStopped));
    ASSERT_GT(live, 0);
    const std::string liveTemporary = newName(dir, &seen);
    ASSERT_NE(liveTemporary, "");
    const pid_t killed = stopped.add(startWriter(path, fresh, Halt::kStopped));
    ASSERT_GT(killed, 0);
    ASSERT_NE(newName(dir, &seen), "");
    const pid_t limited = startWriter(path, fresh, Halt::kFileSizeLimit);
    ASSERT_GT(limited, 0);
    ASSERT_NE(newName(dir, &seen), "");
    stopped.end(killed);
    EXPECT_EQ(vt::readFile(path), old);
    ASSERT_EQ(dir.list().size(), 4u);

    const std::string dead = std::to_string(killed);
    const std::vector<std::string> others = {
        ".photo.jpg.tmp-1-0", ".photo.jpg2.tmp-" + dead + "-0", ".other.jpg.tmp-" + dead + "-0",
        "photo.jpg.tmp-" + dead + "-0",
        ".photo.jpg.tmp-" + dead + "-0.jpg", ".photo.jpg.tmp-0" + dead + "-0", ".photo.jpg.tmp-" + dead,
        ".photo.jpg.tmp-" + dead + "-", ".photo.jpg.tmp-+" + dead + "-0", ".photo.jpg.tmp-99999999999999999999-0",
    };
    for (const std::string& name : others) vt::writeFile(dir.file(name), vt::bytesOf("keep"));

    EXPECT_TRUE(writeAsUser(last));
    EXPECT_EQ(vt::readFile(path), last);
    std::vector<std::string> expected = others;
    expected.push_back("photo.jpg");
    expected.push_back(liveTemporary);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.list(), expected);

    stopped.end(live);
    EXPECT_EQ(vt::readFile(path), last);
    EXPECT_TRUE(writeAsUser(fresh));
    EXPECT_EQ(vt::readFile(path), fresh);
    expected.erase(std::find(expected.begin(), expected.end(), liveTemporary));
    EXPECT_EQ(dir.list(), expected);
    for (const std::string& name : others) EXPECT_EQ(vt::readFile(dir.file(name)), vt::bytesOf("keep")) << name;
}

// Whether a writer is gone is asked of its temporary's lock, not of its pid, which names
// another process or none in another PID namespace (or on another NFS client). A rewrite
// from a PID namespace of its own keeps the temporary of a live writer stopped before its
// rename, which then saves the photo; the temporary of a killed writer goes.
TEST_F(UserPhotoTest, TemporariesOfLiveWritersStayForARewriteInAnotherPidNamespace) {
    StoppedWriters stopped;
    std::vector<std::string> seen = dir.list();
    const pid_t live = stopped.add(startWriter(path, fresh, Halt::kStopped));
    ASSERT_GT(live, 0);
    const std::string liveTemporary = newName(dir, &seen);
    ASSERT_NE(liveTemporary, "");
    const pid_t killed = stopped.add(startWriter(path, fresh, Halt::kStopped));
    ASSERT_GT(killed, 0);
    ASSERT_NE(newName(dir, &seen), "");
    stopped.end(killed);

    ChildSetup elsewhere;
    elsewhere.newPidNamespace = true;
    elsewhere.changeIds = geteuid() == 0;
    elsewhere.uid = uid;
    elsewhere.gid = gid;
    const ChildResult rewrite = runInChild(elsewhere, [&] {
        Bytes copy = last;
        return Utils::writeBufferToFile(path, StereoBuffer(copy.data(), copy.size()));
    });
    if (rewrite == ChildResult::kRefused) GTEST_SKIP() << "no PID namespace of its own for the rewrite (needs CAP_SYS_ADMIN)";
    EXPECT_EQ(rewrite, ChildResult::kTrue);
    EXPECT_EQ(vt::readFile(path), last);
    std::vector<std::string> expected = {"photo.jpg", liveTemporary};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.list(), expected);

    EXPECT_TRUE(stopped.finish(live)) << "the live writer's save was lost";
    EXPECT_EQ(vt::readFile(path), fresh);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"photo.jpg"}));
}

// A rewrite's cleanup checks that a leftover's name is still the file it locked, then
// removes the name: two steps. A temporary's name is made again once it is free (the
// temporaries of a photo take the same few names), so no other cleanup may remove the
// leftover between them and free its name for a live writer, whose temporary the first
// cleanup would then take. Held open here: the cleanup stops between its two steps,
// holding the leftover's lock; meanwhile a writer in a PID namespace of its own (whose pid
// the ended writer had) runs its cleanup, makes its temporary and stops before its
// rename. It must leave the leftover to the first cleanup, and its temporary must take
// another name: both saves land.
TEST_F(UserPhotoTest, ACleanupBetweenItsCheckAndItsRemovalLeavesALiveWriterAlone) {
    StoppedWriters stopped;
    std::vector<std::string> seen = dir.list();
    const pid_t ended =
        stopped.add(startWriter(path, fresh, Halt::kStopped, Utils::SaveStep::kBeforeRename, true));
    if (ended < 0 && errno == EPERM) GTEST_SKIP() << "no PID namespace of its own for a writer (needs CAP_SYS_ADMIN)";
    ASSERT_GT(ended, 0);
    stopped.end(ended);
    const std::string leftover = newName(dir, &seen);
    ASSERT_NE(leftover, "");

    const pid_t cleaner = stopped.add(startWriter(path, last, Halt::kStopped, Utils::SaveStep::kLeftoverChecked));
    ASSERT_GT(cleaner, 0);
    seen = dir.list();
    const pid_t live = stopped.add(startWriter(path, fresh, Halt::kStopped, Utils::SaveStep::kBeforeRename, true));
    ASSERT_GT(live, 0);
    ASSERT_NE(newName(dir, &seen), "");

    EXPECT_TRUE(stopped.finish(cleaner));
    EXPECT_EQ(vt::readFile(path), last);
    EXPECT_TRUE(stopped.finish(live)) << "the live writer's save was lost";
    EXPECT_EQ(vt::readFile(path), fresh);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"photo.jpg"}));
}

// Another writer's cleanup runs between the creation of a temporary and its lock, here
// at every temporary the write makes. Where the folder takes unnamed temporary files the
// cleanup finds nothing of the write's, and the photo is replaced by it. Elsewhere the
// cleanup removes each named temporary before its lock, and the write fails, leaving
// the photo that the other writer wrote: never an in-place write for that reason.
TEST_F(UtilsTest, ACleanupBetweenATemporarysCreationAndItsLockTakesNothing) {
    TempDir dir;
    const std::string path = dir.file("photo.jpg");
    const Bytes old = vt::pattern(20000, 1), fresh = vt::pattern(30000, 2), other = vt::pattern(25000, 3);
    vt::writeFile(path, old);
    int cleanups = 0;
    bool inCleanup = false;
    vt::setSaveHook(Utils::SaveStep::kTemporaryMade, [&](const std::string&) {
        if (inCleanup) return;  // the other writer's own temporary
        inCleanup = true;
        ++cleanups;
        Bytes copy = other;
        Utils::writeBufferToFile(path, StereoBuffer(copy.data(), copy.size()));
        inCleanup = false;
    });
    hostplatform::testing::LogCapture log;
    Bytes copy = fresh;
    const bool written = Utils::writeBufferToFile(path, StereoBuffer(copy.data(), copy.size()));
    vt::setSaveHook(Utils::SaveStep::kTemporaryMade, nullptr);

    const bool unnamed = unnamedTemporariesAvailable(dir.path());
    SCOPED_TRACE(unnamed ? "unnamed temporaries" : "named temporaries");
    EXPECT_GE(cleanups, 1);
    EXPECT_EQ(written, unnamed);
    EXPECT_EQ(vt::readFile(path), unnamed ? fresh : other);
    bool inPlace = false;
    for (const auto& entry : log.entries()) inPlace = inPlace || entry.text.find("written in place") != std::string::npos;
    EXPECT_FALSE(inPlace);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"photo.jpg"}));
}

// A file server's read lease on the photo makes every open for writing that does not
// wait fail with EWOULDBLOCK, once its holder has been told. That says nothing against
// the writer's rights: the photo is replaced, and the holder keeps its lease on the old
// file.
TEST_F(UtilsTest, AWriteLandsWhileAnotherProcessHoldsAReadLease) {
    TempDir dir;
    const std::string path = dir.file("photo.jpg");
    const Bytes old = vt::pattern(20000, 1), fresh = vt::pattern(30000, 2);
    vt::writeFile(path, old);
    hostplatform::testing::ReadLease lease(path);
    if (!lease.held()) GTEST_SKIP() << "no read lease on the photo: " << lease.failure();
    hostplatform::testing::LogCapture log;
    Bytes copy = fresh;
    EXPECT_TRUE(Utils::writeBufferToFile(path, StereoBuffer(copy.data(), copy.size())));
    EXPECT_TRUE(log.contains(ANDROID_LOG_INFO, "Vistrel/Utils", "<writeBufferToFile> " + path + " replaced"));
    EXPECT_EQ(vt::readFile(path), fresh);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"photo.jpg"}));
}

// While another process replaces the photo by rename, the status of the name can give
// the old file with no link left. Such a photo has not several names: every write of it
// replaces it, and none fails because the file changed under an in-place write.
TEST_F(UtilsTest, WritesOfAPhotoThatIsRenamedOverReplaceIt) {
    const hostplatform::testing::MemoryFolder dir;
    ASSERT_NE(dir.path(), "");
    const std::string path = dir.file("photo.jpg"), incoming = dir.file("incoming.jpg");
    const Bytes theirs = vt::pattern(9000, 1), mine = vt::pattern(8000, 2);
    vt::writeFile(path, theirs);
    std::atomic<bool> stop{false};
    std::atomic<unsigned> renames{0};
    std::thread renamer([&] {
        while (!stop) {
            vt::writeFile(incoming, theirs);
            if (rename(incoming.c_str(), path.c_str()) == 0) ++renames;
        }
    });
    hostplatform::testing::LogCapture log;
    int failed = 0;
    for (int i = 0; i < 1000 && failed == 0; ++i) {
        Bytes copy = mine;
        failed += !Utils::writeBufferToFile(path, StereoBuffer(copy.data(), copy.size()));
    }
    stop = true;
    renamer.join();
    EXPECT_GT(renames.load(), 0u);
    EXPECT_EQ(failed, 0);
    for (const auto& entry : log.entries())
        EXPECT_EQ(entry.text.find("written in place"), std::string::npos) << entry.text;
    const Bytes last = vt::readFile(path);
    EXPECT_TRUE(last == theirs || last == mine);
}

TEST_F(UtilsTest, TextHelpers) {
    struct {
        const char* path;
        const char* name;
    } names[] = {{"/sdcard/DCIM/a.jpg", "a.jpg"}, {"a.jpg", "a.jpg"}, {"/sdcard/", ""}};
    for (const auto& c : names) EXPECT_EQ(Utils::getFileNameFromPath(c.path), c.name);

    std::string s;
    Utils::int2str(-12, s);
    EXPECT_EQ(s, "-12");
    for (const auto& c : std::vector<std::pair<double, const char*>>{
             {0.5, "0.5"}, {100.0, "100"}, {1234567.0, "1.23457e+06"}, {17.3202400207519, "17.3202"}}) {
        Utils::d2str(c.first, s);
        EXPECT_EQ(s, c.second);
    }
    EXPECT_EQ(Utils::intToHexString(255), "0xFF");
    EXPECT_EQ(Utils::intToHexString(-1), "0xFFFFFFFF");
    EXPECT_EQ(Utils::intToHexString(0), "0x0");

    uint8_t bytes[] = {'a', 0, 'b', 'c'};
    StereoBuffer b(bytes, 4);
    EXPECT_EQ(Utils::buffer2Str(b), std::string("a\0bc", 4));
    EXPECT_EQ(Utils::buffer2Str(b, 2, 100), "bc");  // clipped to the buffer
    EXPECT_EQ(Utils::buffer2Str(b, 9, 1), "");

    timeval start = {10, 999900}, end = {11, 100};
    EXPECT_EQ(Stopwatch::elapsedMs(start, end), 1);
}

// A locale whose decimal point is ',' and which groups thousands.
struct CommaNumbers : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

TEST_F(UtilsTest, NumbersIgnoreTheGlobalLocale) {
    const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new CommaNumbers));
    std::string s;
    Utils::d2str(0.5, s);
    EXPECT_EQ(s, "0.5");
    Utils::int2str(1234567, s);
    EXPECT_EQ(s, "1234567");
    std::locale::global(saved);
}

TEST_F(UtilsTest, BoundedNumberParsing) {
    EXPECT_EQ(NumberText::parseInt("abc"), 0);
    EXPECT_EQ(NumberText::parseInt("12.5"), 12);
    EXPECT_EQ(NumberText::parseInt("99999999999"), INT32_MAX);
    EXPECT_EQ(NumberText::parseInt("-99999999999"), INT32_MIN);
    EXPECT_DOUBLE_EQ(NumberText::parseDouble("12.5"), 12.5);
    EXPECT_DOUBLE_EQ(NumberText::parseDouble("abc"), 0.0);
    EXPECT_DOUBLE_EQ(NumberText::parseDouble("nan"), -1.0);
    EXPECT_DOUBLE_EQ(NumberText::parseDouble("1e999"), -1.0);
    EXPECT_FLOAT_EQ(NumberText::parseFloat("1e300"), FLT_MAX);
    EXPECT_FLOAT_EQ(NumberText::parseFloat("-1e300"), -FLT_MAX);
    EXPECT_EQ(NumberText::doubleToInt(12.7), 12);
    EXPECT_EQ(NumberText::doubleToInt(-3.9), -3);
    EXPECT_EQ(NumberText::doubleToInt(1e20), INT32_MAX);
    EXPECT_EQ(NumberText::doubleToInt(std::nan("")), -1);
}

std::string decoded(const std::string& text, bool* ok) {
    StereoBuffer out;
    *ok = Base64::decode(text.data(), text.size(), out);
    return out.isEmpty() ? std::string() : std::string(reinterpret_cast<char*>(out.data), out.size);
}

TEST_F(UtilsTest, Base64) {
    const Bytes b57 = vt::pattern(57, 3), b58 = vt::pattern(58, 3);
    const std::string e57 = Base64::encode(b57.data(), b57.size());
    const std::string e58 = Base64::encode(b58.data(), b58.size());
    EXPECT_EQ(e57.size(), 76u);
    EXPECT_EQ(e57.find('\n'), std::string::npos);
    EXPECT_EQ(e58.size(), 81u);
    EXPECT_EQ(e58.find('\n'), 76u);
    EXPECT_EQ(Base64::encode(reinterpret_cast<const uint8_t*>("any carnal pleas"), 16), "YW55IGNhcm5hbCBwbGVhcw==");

    bool ok = false;
    EXPECT_EQ(decoded(e58, &ok), std::string(b58.begin(), b58.end()));
    EXPECT_TRUE(ok);
    EXPECT_EQ(decoded(" YW55\r\n IGNh\tcm5h bCBwbGVhcw==\n", &ok), "any carnal pleas");
    EXPECT_TRUE(ok);
    EXPECT_EQ(decoded("AQID", &ok), "\x01\x02\x03");
    for (const char* bad : {"abc", "ab=c", "a===", "ab!c", "YQ==YQ==", "===="}) {
        decoded(bad, &ok);
        EXPECT_FALSE(ok) << bad;
    }
}

// The extended packet's GUID: RFC 1321's own examples, and inputs whose padding ends
// one block or needs a second (55 to 65 bytes, 119 and 120), as other tools compute them.
TEST_F(UtilsTest, Md5OfExtendedPackets) {
    const std::pair<std::string, const char*> cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
        {std::string(55, 'a'), "EF1772B6DFF9A122358552954AD0DF65"},
        {std::string(56, 'a'), "3B0C8AC703F828B04C6C197006D17218"},
        {std::string(57, 'a'), "652B906D60AF96844EBD21B674F35E93"},
        {std::string(63, 'a'), "B06521F39153D618550606BE297466D5"},
        {std::string(64, 'a'), "014842D480B571495A4A0363793F7367"},
        {std::string(65, 'a'), "C743A45E0D2E6A95CB859ADAE0248435"},
        {std::string(119, 'a'), "8A7BD0732ED6A28CE75F6DABC90E1613"},
        {std::string(120, 'a'), "5F61C0CCAD4CAC44C75FF505E1F1E537"},
        {std::string(1000003, 'a'), "5ABE51B61AD88EC96601DFACCDC33969"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PackUtils::getMD5(vt::view(c.first)), c.second) << c.first.size() << " bytes";
    EXPECT_EQ(PackUtils::getMD5(StereoBuffer()), "D41D8CD98F00B204E9800998ECF8427E");
}

TEST_F(UtilsTest, EncodePngCarriesDepthInAlpha) {
    uint8_t gray[] = {0x10, 0x80};
    StereoBuffer png;
    Utils::encodePng(StereoBuffer(gray, 2), 2, 1, png);
    ASSERT_FALSE(png.isEmpty());
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data, png.size));
    EXPECT_EQ(image.width, 2u);
    EXPECT_EQ(image.height, 1u);
    image.format = PNG_FORMAT_RGBA;
    uint8_t pixels[8];
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels, 0, nullptr));
    EXPECT_EQ(Bytes(pixels, pixels + 8), (Bytes{0xFF, 0xFF, 0xFF, 0x10, 0xFF, 0xFF, 0xFF, 0x80}));
}

TEST_F(UtilsTest, EncodePngRefusesSizesTheBufferDoesNotCover) {
    Bytes gray(191, 7);
    struct {
        int width, height;
    } cases[] = {{0, 1}, {-1, 5}, {16, 12}, {65536, 65536}};
    for (const auto& c : cases) {
        hostplatform::testing::LogCapture log;
        StereoBuffer out;
        Utils::encodePng(StereoBuffer(gray.data(), gray.size()), c.width, c.height, out);
        EXPECT_TRUE(out.isEmpty()) << c.width << "x" << c.height;
        EXPECT_EQ(log.entries().size(), 1u);
        EXPECT_EQ(log.entries()[0].prio, ANDROID_LOG_ERROR);
    }
}

TEST_F(UtilsTest, DumpFolderStaysBelowTheRoot) {
    EXPECT_EQ(Utils::dumpFolder("IMG_1.jpg"), "");  // the test build has no storage root
    vt::setStorageRoot("/store");
    EXPECT_EQ(Utils::dumpFolder("IMG_1.jpg"), "/store/dumpJps/IMG_1.jpg/");
    for (const std::string& name : std::vector<std::string>{"", ".", "..", "a/b", "../x", std::string("..\0x", 4)})
        EXPECT_EQ(Utils::dumpFolder(name), "/store/dumpJps/unnamed/") << name;
    EXPECT_EQ(Utils::gdepthMarkerPath(), "store/ENABLE_GDEPTH");
    vt::setStorageRoot("");
}

}  // namespace
