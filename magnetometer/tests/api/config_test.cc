// Parameters and the calibration file: loading, validation, atomic replacement where it
// keeps the file's rights, in-place writes elsewhere, concurrent savers, odd paths.
#include <android/log.h>
#include <gtest/gtest.h>
#include <hostplatform/testing/ChildProcess.h>
#include <hostplatform/testing/FailingWriteCheck.h>
#include <hostplatform/testing/HaltedWriters.h>
#include <hostplatform/testing/MemoryFolder.h>
#include <hostplatform/testing/ReadLease.h>
#include <hostplatform/testing/UnnamedTemporaries.h>
#include <liblog/capture.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <signal.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "driver.h"
#include "lib_instance.h"
#include "synthetic_device.h"

using hostplatform::testing::ChildResult;
using hostplatform::testing::ChildSetup;
using hostplatform::testing::Halt;
using hostplatform::testing::HaltedWrite;
using hostplatform::testing::LogCapture;
using hostplatform::testing::StoppedWriters;
using hostplatform::testing::WriterRights;
using hostplatform::testing::runInChild;
using hostplatform::testing::startHaltedWriter;
using hostplatform::testing::stopWriterHere;
using hostplatform::testing::unnamedTemporariesAvailable;
using hostplatform::testing::writerRightsCases;
using hostplatform::testing::writerSetup;
using namespace velmor_test;

namespace {

struct Loaded {
    int accuracy;
    float offset[3];  // microtesla
    float radius;     // gauss
};

Loaded State(const LibInstance& lib) {
    Loaded s;
    MagLibEvent e = {};
    lib.api().GetOrientation(&e);
    s.accuracy = e.accuracy;
    lib.api().GetOffset(s.offset);
    float para[7];
    VSYM(lib, GetCalPara)(para);
    s.radius = para[3];
    return s;
}

std::string OpenFail(const char* fn, const std::string& path) {
    return std::string(" 20180824 velmorpara config ") + fn + ": fail to open " + path + "\n";
}
// Names in a directory that a save may have left there: its temporary files.
std::vector<std::string> Temporaries(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name).find(".tmp") != std::string::npos) out.push_back(e->d_name);
        closedir(d);
    }
    return out;
}

// Runs f in a child process and gives its exit status, or -1 when it has not ended within
// five seconds (it is killed then). With `unprivileged`, a child of root first becomes
// nobody: a user that owns nothing here and bypasses no permission check.
int InChild(const std::function<int()>& f, bool unprivileged = false) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (unprivileged && geteuid() == 0) {
            const passwd* nobody = getpwnam("nobody");
            const uid_t uid = nobody ? nobody->pw_uid : 65534;
            const gid_t gid = nobody ? nobody->pw_gid : 65534;
            if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(126);
        }
        _exit(f());
    }
    int status = 0;
    // Only a hang guard: a loaded machine or a sanitizer build can be slow.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < guard) {
        if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return -1;
}

// The user and group an unprivileged child runs as (see InChild).
std::pair<uid_t, gid_t> ChildUser() {
    if (geteuid() != 0) return {geteuid(), getegid()};
    const passwd* nobody = getpwnam("nobody");
    return nobody ? std::make_pair(nobody->pw_uid, nobody->pw_gid) : std::make_pair(uid_t(65534), gid_t(65534));
}

// A calibration file `name` holding `content` with `mode`, in a folder "sensor" of its
// own in the instance's directory, both given to `user`; the library's calibration path
// points at it. `folder` and `file` receive the two paths.
void GiveCalibFile(const LibInstance& lib, const char* name, const std::string& content, mode_t mode,
                   std::pair<uid_t, gid_t> user, std::string* folder, std::string* file) {
    ASSERT_EQ(chmod(lib.dir().c_str(), 0711), 0);
    *folder = lib.dir() + "/sensor";
    *file = *folder + "/" + name;
    ASSERT_EQ(mkdir(folder->c_str(), 0700), 0);
    WriteFile(*file, content);
    ASSERT_EQ(chmod(file->c_str(), mode), 0);
    ASSERT_EQ(chown(file->c_str(), user.first, user.second), 0);
    ASSERT_EQ(chown(folder->c_str(), user.first, user.second), 0);
    lib.fn<void (*)(const char*)>("velmor_test_set_calib_path")(file->c_str());
}

const char kLoadFail[] = "velmor save velmoralgoinit config SetMagSensorPara: fail to load the calibration file\n";
const char kSaveFail[] = " 20180824 velmoralgo config SaveMagSensorPara: fail to save the calibration file\n";

TEST(VelmorCalibFile, InitLogsAndLoadsNothingWithoutAFile) {
    LibInstance lib;
    LogCapture cap;
    const MagChipInfo info = {7, 42};
    EXPECT_EQ(lib.api().Init(&info), 0);
    const auto& e = cap.entries();
    const std::vector<std::string> expected = {
        "VELMOR_Init @line:59,  magChipInfo->layout = 7, magChipInfo->deviceid = 42\n",
        "Version: QRXTL6a_wv V1.1.0 20190110(from V 201811) \n",
        " velmor save SetMagSensorPara  111111\n",
        OpenFail("ReadDataFromFile", lib.calibPath()),
        kLoadFail,
        "SetMagSensorPara  2222\n",
        "QRXTL6a initial start 01 0\n",
    };
    ASSERT_EQ(cap.texts(), expected);
    EXPECT_EQ(e[0].prio, ANDROID_LOG_DEBUG);
    for (size_t i = 0; i < e.size(); ++i) {
        EXPECT_FALSE(e[i].has_tag);
        if (i > 0) {
            EXPECT_EQ(e[i].prio, ANDROID_LOG_ERROR);
        }
    }
    const Loaded s = State(lib);
    EXPECT_EQ(s.accuracy, 0);
    EXPECT_EQ(s.offset[0], 0.0f);
    EXPECT_EQ(s.radius, 0.5f);

    // After the first sample the level is 2: a second Init keeps the version line only.
    float acc[3] = {0, 0, 9.8f}, mag[3] = {0.1f, 0.2f, 0.3f};
    Driver(lib).Feed(acc, mag);
    cap.clear();
    lib.init();
    const auto texts = cap.texts();
    EXPECT_EQ(texts.size(), 6u);
    EXPECT_EQ(texts.back(), "SetMagSensorPara  2222\n");
}

TEST(VelmorCalibFile, ContentDecidesTheStartingCalibration) {
    struct Case {
        const char* content;
        int accuracy;
        float offset[3];
        float radius;
        const char* line;  // extra line expected before the load failure, or null
    } cases[] = {
        {"0.100000 -0.200000 0.050000 0.450000\r\n", 3, {10.0f, -20.0f, 5.0f}, 0.45f, nullptr},
        {"0.000000 0.000000 0.000000 0.450000\r\n", 0, {0, 0, 0}, 0.5f, nullptr},
        {"0.3", 3, {30.0f, 0, 0}, 0.5f, nullptr},
        {"0.1 0 0 0.9\r\n", 3, {10.0f, 0, 0}, 0.9f, nullptr},  // radius outside a fit's window: kept
        {"x 1 2 3", 0, {0, 0, 0}, 0.5f, nullptr},
        {"", 0, {0, 0, 0}, 0.5f, "no data"},
        // Non-finite numbers or a radius that is not positive: no calibration at all.
        {"nan 0 0 0.5\r\n", 0, {0, 0, 0}, 0.5f, "invalid"},
        {"0.1 inf 0 0.5\r\n", 0, {0, 0, 0}, 0.5f, "invalid"},
        {"0.1 0 0 -1\r\n", 0, {0, 0, 0}, 0.5f, "invalid"},
        {"0.1 0 0 0\r\n", 0, {0, 0, 0}, 0.5f, "invalid"},
        // Offsets are scaled by 100 for the callers (gauss to microtesla): a value whose
        // scaled form is not a finite float is no calibration either. FLT_MAX / 100 reads
        // as the float just above it.
        {"3.4e38 3.4e38 3.4e38 0.5\r\n", 0, {0, 0, 0}, 0.5f, "invalid"},
        {"3.4028234e36 0 0 0.5\r\n", 3, {3.4028233e38f, 0, 0}, 0.5f, nullptr},  // just under the bound
        {"3.4028235e36 0 0 0.5\r\n", 0, {0, 0, 0}, 0.5f, "invalid"},            // at it
        {"3.402824e36 0 0 0.5\r\n", 0, {0, 0, 0}, 0.5f, "invalid"},             // just over it
        {"-3.4028234e36 0 0 0.5\r\n", 3, {-3.4028233e38f, 0, 0}, 0.5f, nullptr},
        {"-3.4028235e36 0 0 0.5\r\n", 0, {0, 0, 0}, 0.5f, "invalid"},
        {"0 3.4028234e36 -3.4028234e36 0.5\r\n", 3, {0, 3.4028233e38f, -3.4028233e38f}, 0.5f, nullptr},
        {"0 3.4028235e36 0 0.5\r\n", 0, {0, 0, 0}, 0.5f, "invalid"},
        {"0 0 -3.4028235e36 0.5\r\n", 0, {0, 0, 0}, 0.5f, "invalid"},
        {"0.1 0 0 3.4e38\r\n", 3, {10.0f, 0, 0}, 3.4e38f, nullptr},  // the radius is not scaled
    };
    for (const Case& c : cases) {
        LibInstance lib;
        lib.writeCalib(c.content);
        LogCapture cap;
        lib.init();
        const Loaded s = State(lib);
        EXPECT_EQ(s.accuracy, c.accuracy) << c.content;
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(s.offset[i], c.offset[i]) << c.content;
        EXPECT_FLOAT_EQ(s.radius, c.radius) << c.content;
        const auto texts = cap.texts();
        const bool failed = std::find(texts.begin(), texts.end(), kLoadFail) != texts.end();
        EXPECT_EQ(failed, c.line != nullptr) << c.content;
        if (c.line) {
            const std::string what = std::string(c.line) == "invalid"
                                         ? "20180824 velmorpara config ReadDataFromFile: invalid data in file "
                                         : "20180824 velmorpara config ReadDataFromFile: there is no data in file ";
            EXPECT_NE(std::find(texts.begin(), texts.end(), what + lib.calibPath() + "\n"), texts.end())
                << c.content;
        }
    }
}

// A stored offset that overflows once scaled starts the calibration from scratch: the
// outputs stay finite, where the offset would read +inf, the calibrated field -inf and the
// rotation vector NaN for good.
TEST(VelmorCalibFile, AnOffsetThatOverflowsOnceScaledIsNoCalibration) {
    LibInstance lib;
    lib.writeCalib("3.4e38 3.4e38 3.4e38 0.5\r\n");
    lib.init();
    Driver driver(lib);
    const float acc[3] = {0.0f, 0.0f, 9.8f}, mag[3] = {0.1f, 0.2f, -0.3f};
    for (int step = 1; step <= 40; ++step) {
        const MagLibEvent out = driver.Feed(acc, mag);
        ASSERT_EQ(out.accuracy, 0) << step;
        for (int i = 0; i < 6; ++i) ASSERT_TRUE(std::isfinite(out.data[i])) << step << " " << i;
        const MagLibEvent rotation = driver.RotationVector();
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(std::isfinite(rotation.data[i])) << step << " " << i;
    }
}

TEST(VelmorCalibFile, LinkAtThePathIsNotFollowed) {
    LibInstance lib;
    const std::string target = lib.dir() + "/elsewhere";
    WriteFile(target, "0.100000 -0.200000 0.050000 0.450000\r\n");
    ASSERT_EQ(symlink(target.c_str(), lib.calibPath().c_str()), 0);
    LogCapture cap;
    lib.init();
    EXPECT_EQ(State(lib).accuracy, 0);
    const auto texts = cap.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), OpenFail("ReadDataFromFile", lib.calibPath())), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), kLoadFail), texts.end());
}

TEST(VelmorCalibFile, SaveReplacesTheWholeFileAtomically) {
    LibInstance lib;
    auto save = VSYM(lib, SaveMagSensorPara);
    auto read = VSYM(lib, ReadDataFromFile);
    const float offset[3] = {0.1f, 0.2f, 0.3f};
    const float radius = 0.45f;

    // Over a longer old line nothing of the old line stays behind.
    lib.writeCalib("-0.123456 -0.234567 -0.345678 0.456789\r\n");
    ASSERT_EQ(chmod(lib.calibPath().c_str(), 0600), 0);
    LogCapture cap;
    EXPECT_EQ(save(offset, &radius), 1);
    EXPECT_EQ(lib.readCalib(), "0.100000 0.200000 0.300000 0.450000\r\n");
    const std::vector<std::string> lines = {
        " 20180824 velemor save  4444\n", "  20180824 velemor save  55555\n",
        "20180824 velmorpara config SaveDataInFile: replacing " + lib.calibPath() + "\n",
        "20180824  velemor save  66666\n"};
    EXPECT_EQ(cap.texts(), lines);
    struct stat st;
    ASSERT_EQ(stat(lib.calibPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);  // the old file's
    EXPECT_EQ(Temporaries(lib.dir()), std::vector<std::string>{});
    float back[4] = {0, 0, 0, 0};
    EXPECT_GE(read(back), 0);
    EXPECT_EQ(back[2], 0.3f);
    EXPECT_EQ(back[3], 0.45f);

    // A new file is for its user and group only.
    unlink(lib.calibPath().c_str());
    const mode_t old = umask(0);
    EXPECT_GE(VSYM(lib, SaveDataInFile)(offset, &radius), 0);
    umask(old);
    ASSERT_EQ(stat(lib.calibPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u);

    // A link at the path is replaced by the file; its target is left alone.
    const std::string target = lib.dir() + "/target";
    WriteFile(target, "untouched");
    unlink(lib.calibPath().c_str());
    ASSERT_EQ(symlink(target.c_str(), lib.calibPath().c_str()), 0);
    EXPECT_GE(VSYM(lib, SaveDataInFile)(offset, &radius), 0);
    EXPECT_EQ(ReadFile(target), "untouched");
    ASSERT_EQ(lstat(lib.calibPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));

    // A stale temporary of the old name is neither written through nor removed.
    const std::string temp = lib.calibPath() + ".tmp";
    ASSERT_EQ(symlink(target.c_str(), temp.c_str()), 0);
    EXPECT_GE(VSYM(lib, SaveDataInFile)(offset, &radius), 0);
    EXPECT_EQ(ReadFile(target), "untouched");
    EXPECT_EQ(Temporaries(lib.dir()), std::vector<std::string>{"magpara.tmp"});
}

// Where a replacement would take the file's rights away, the file is written in place: cut
// to the new line, synced, and still the same file with its owner and links.
TEST(VelmorCalibFile, SaveWritesInPlaceWhereAReplacementWouldLoseRights) {
    const float offset[3] = {0.1f, 0.2f, 0.3f};
    const float radius = 0.45f;
    const std::string oldLine = "-0.123456 -0.234567 -0.345678 0.456789\r\n";
    const std::string newLine = "0.100000 0.200000 0.300000 0.450000\r\n";
    const auto user = ChildUser();
    struct Case {
        const char* name;
        bool needsRoot;  // to give the file another owner than the saving process
        // Prepares <folder>/magpara (the folder exists, writable by the saving user).
        std::function<void(const std::string& folder, const std::string& file)> prepare;
        bool unprivileged;  // saved by an unprivileged child
    };
    const std::vector<Case> cases = {
        {"read-only folder", false,
         [&](const std::string& folder, const std::string& file) {
             WriteFile(file, oldLine);
             ASSERT_EQ(chown(file.c_str(), user.first, user.second), 0);
             ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
         },
         true},
        {"second hard link", false,
         [&](const std::string& folder, const std::string& file) {
             WriteFile(file, oldLine);
             ASSERT_EQ(link(file.c_str(), (folder + "/other-name").c_str()), 0);
         },
         false},
        {"file of another user", true,
         [&](const std::string&, const std::string& file) {
             WriteFile(file, oldLine);  // root's
             ASSERT_EQ(chmod(file.c_str(), 0666), 0);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && geteuid() != 0) {
            std::printf("skipped \"%s\": needs root to make a file of another user\n", c.name);
            continue;
        }
        LibInstance lib;
        // A folder the saving user can reach and write.
        ASSERT_EQ(chmod(lib.dir().c_str(), 0711), 0);
        const std::string folder = lib.dir() + "/sensor";
        const std::string file = folder + "/magpara";
        ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
        ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
        if (c.unprivileged) {
            ASSERT_EQ(chown(folder.c_str(), user.first, user.second), 0);
        }
        c.prepare(folder, file);
        struct stat before, after;
        ASSERT_EQ(stat(file.c_str(), &before), 0);
        lib.fn<void (*)(const char*)>("velmor_test_set_calib_path")(file.c_str());
        auto save = VSYM(lib, SaveDataInFile);
        LogCapture cap;
        if (c.unprivileged) {
            EXPECT_EQ(InChild([&] { return save(offset, &radius) >= 0 ? 0 : 1; }, true), 0);
        } else {
            EXPECT_GE(save(offset, &radius), 0);
        }
        chmod(folder.c_str(), 0777);
        ASSERT_EQ(stat(file.c_str(), &after), 0);
        EXPECT_EQ(ReadFile(file), newLine);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_nlink, before.st_nlink);
        EXPECT_EQ(Temporaries(folder), std::vector<std::string>{});
        if (!c.unprivileged) {
            const auto texts = cap.texts();
            EXPECT_NE(std::find(texts.begin(), texts.end(),
                                "20180824 velmorpara config SaveDataInFile: writing " + file + " in place\n"),
                      texts.end());
        }
        if (std::string(c.name) == "second hard link") {
            EXPECT_EQ(ReadFile(folder + "/other-name"), newLine);
        }
    }
}

// A replaced file keeps what it has besides its bytes: its group, in a setgid folder of
// another group too, its ACL and its user attributes.
TEST(VelmorCalibFile, SaveKeepsTheGroupAclAndAttributesOfTheFile) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the folder another group";
    const float offset[3] = {0.1f, 0.2f, 0.3f};
    const float radius = 0.45f;
    LibInstance lib;
    std::string folder, file;
    ASSERT_NO_FATAL_FAILURE(GiveCalibFile(lib, "magpara", "-0.1 -0.2 -0.3 0.4\r\n", 0640, {0, 0}, &folder, &file));
    ASSERT_EQ(chown(folder.c_str(), 0, 4242), 0);
    ASSERT_EQ(chmod(folder.c_str(), 02775), 0);
    // user::rw-, user:nobody:r--, group::r--, mask::r--, other::---
    const uint32_t acl[] = {2, 0x00060001, ~0u, 0x00040002, 65534, 0x00040004, ~0u, 0x00040010, ~0u, 0x00000020, ~0u};
    if (setxattr(file.c_str(), "system.posix_acl_access", acl, sizeof acl, 0) != 0) GTEST_SKIP() << "no ACLs here";
    if (setxattr(file.c_str(), "user.calibrated", "yes", 3, 0) != 0) GTEST_SKIP() << "no user attributes here";
    struct stat before, after;
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    EXPECT_GE(VSYM(lib, SaveDataInFile)(offset, &radius), 0);
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_EQ(ReadFile(file), "0.100000 0.200000 0.300000 0.450000\r\n");
    EXPECT_NE(after.st_ino, before.st_ino);  // replaced, not written in place
    EXPECT_EQ(after.st_gid, 0u);
    EXPECT_EQ(after.st_mode, before.st_mode);
    uint32_t kept[16] = {};
    EXPECT_EQ(getxattr(file.c_str(), "system.posix_acl_access", kept, sizeof kept), static_cast<ssize_t>(sizeof acl));
    EXPECT_EQ(std::memcmp(kept, acl, sizeof acl), 0);
    char value[8] = {};
    EXPECT_EQ(getxattr(file.c_str(), "user.calibrated", value, sizeof value), 3);
    EXPECT_STREQ(value, "yes");
}

// The saver owns the file and its folder. A file it may not write as it stands (the
// owner's write bit is what counts) stays as it is, and the save fails as a plain write
// would; any other is replaced and keeps its mode. Root may write any file.
TEST(VelmorCalibFile, SaveHonoursTheModeOfTheSaversOwnFile) {
    const float offset[3] = {0.1f, 0.2f, 0.3f};
    const float radius = 0.45f;
    const std::string oldLine = "-0.123456 -0.234567 -0.345678 0.456789\r\n";
    const std::string newLine = "0.100000 0.200000 0.300000 0.450000\r\n";
    struct Case {
        mode_t mode;
        bool byRoot;  // else by an unprivileged child
        bool saved;
    } cases[] = {
        {0444, false, false}, {0464, false, false}, {0604, false, true}, {0644, false, true}, {0444, true, true},
    };
    for (const Case& c : cases) {
        char name[32];
        std::snprintf(name, sizeof name, "0%o by %s", static_cast<unsigned>(c.mode), c.byRoot ? "root" : "a user");
        SCOPED_TRACE(name);
        if (c.byRoot && geteuid() != 0) continue;
        const auto user = c.byRoot ? std::make_pair(uid_t(0), gid_t(0)) : ChildUser();
        LibInstance lib;
        std::string folder, file;
        ASSERT_NO_FATAL_FAILURE(GiveCalibFile(lib, "magpara", oldLine, c.mode, user, &folder, &file));
        struct stat before, after;
        ASSERT_EQ(stat(file.c_str(), &before), 0);
        auto save = VSYM(lib, SaveMagSensorPara);
        EXPECT_EQ(InChild(
                      [&] {
                          LogCapture cap;
                          save(offset, &radius);
                          const auto texts = cap.texts();
                          auto logged = [&texts](const std::string& line) {
                              return std::find(texts.begin(), texts.end(), line) != texts.end();
                          };
                          const bool replaced =
                              logged("20180824 velmorpara config SaveDataInFile: replacing " + file + "\n");
                          const bool failed = logged(OpenFail("SaveDataInFile", file)) && logged(kSaveFail);
                          return replaced == c.saved && failed != c.saved ? 0 : 1;
                      },
                      !c.byRoot),
                  0);
        ASSERT_EQ(stat(file.c_str(), &after), 0);
        EXPECT_EQ(ReadFile(file), c.saved ? newLine : oldLine);
        EXPECT_EQ(after.st_ino != before.st_ino, c.saved);
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        EXPECT_EQ(after.st_uid, user.first);
        EXPECT_EQ(Temporaries(folder), std::vector<std::string>{});
    }
}

// Whether the file may be written is asked of the write itself: it meets the effective
// ids and capabilities, where access() answers for the real ids. A saver of another user
// given CAP_DAC_OVERRIDE may write root's 0644 file (in place: another user owns it);
// root without CAP_DAC_OVERRIDE and CAP_FOWNER may not write its own 0444 file, which
// stays as it is.
TEST(VelmorCalibFile, SaveIsDecidedByWhatTheWriteItselfMeets) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to start savers with chosen capabilities";
    const float offset[3] = {0.1f, 0.2f, 0.3f};
    const float radius = 0.45f;
    const std::string oldLine = "-0.123456 -0.234567 -0.345678 0.456789\r\n";
    const std::string newLine = "0.100000 0.200000 0.300000 0.450000\r\n";
    const auto user = ChildUser();
    for (const WriterRights& c : writerRightsCases()) {
        SCOPED_TRACE(c.name);
        LibInstance lib;
        std::string folder, file;
        ASSERT_NO_FATAL_FAILURE(GiveCalibFile(lib, "magpara", oldLine, c.mode, {0, 0}, &folder, &file));
        struct stat before, after;
        ASSERT_EQ(stat(file.c_str(), &before), 0);
        const ChildSetup setup = writerSetup(c, user.first, user.second);
        auto save = VSYM(lib, SaveMagSensorPara);
        const ChildResult result = runInChild(setup, [&] {
            LogCapture cap;
            save(offset, &radius);
            const auto texts = cap.texts();
            auto logged = [&texts](const std::string& line) {
                return std::find(texts.begin(), texts.end(), line) != texts.end();
            };
            const bool inPlace = logged("20180824 velmorpara config SaveDataInFile: writing " + file + " in place\n");
            const bool failed = logged(OpenFail("SaveDataInFile", file)) && logged(kSaveFail);
            return inPlace == c.writes && failed != c.writes;
        });
        if (result == ChildResult::kRefused) GTEST_SKIP() << "the kernel refused the saver's capabilities";
        EXPECT_EQ(result, ChildResult::kTrue);
        ASSERT_EQ(stat(file.c_str(), &after), 0);
        EXPECT_EQ(ReadFile(file), c.writes ? newLine : oldLine);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        EXPECT_EQ(after.st_uid, 0u);
        EXPECT_EQ(Temporaries(folder), std::vector<std::string>{});
    }
}

// A rights check that fails for a reason that says nothing about the rights refuses
// nothing: the file is written in place, and that write's own open decides. Here the
// check fails with EIO for names "access-fails*" (the first open for writing of each),
// under the library that ctest preloads for velmor.failing_access; elsewhere the test is
// skipped.
TEST(VelmorCalibFile, ARightsCheckThatFailsOtherwiseLeavesTheDecisionToTheOpen) {
    const float offset[3] = {0.1f, 0.2f, 0.3f};
    const float radius = 0.45f;
    const std::string oldLine = "-0.123456 -0.234567 -0.345678 0.456789\r\n";
    const std::string newLine = "0.100000 0.200000 0.300000 0.450000\r\n";
    const auto user = ChildUser();
    struct Case {
        mode_t mode;
        bool saved;
    } cases[] = {{0644, true}, {0444, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        LibInstance lib;
        std::string folder, file;
        ASSERT_NO_FATAL_FAILURE(GiveCalibFile(lib, "access-fails-magpara", oldLine, c.mode, user, &folder, &file));
        if (!hostplatform::testing::failingWriteCheckPreloaded(lib.dir()))
            GTEST_SKIP() << "needs the failing check of velmor.failing_access";
        struct stat before, after;
        ASSERT_EQ(stat(file.c_str(), &before), 0);
        auto save = VSYM(lib, SaveDataInFile);
        EXPECT_EQ(InChild(
                      [&] {
                          LogCapture cap;
                          const bool saved = save(offset, &radius) >= 0;
                          const auto texts = cap.texts();
                          auto logged = [&texts](const std::string& line) {
                              return std::find(texts.begin(), texts.end(), line) != texts.end();
                          };
                          const bool inPlace =
                              logged("20180824 velmorpara config SaveDataInFile: writing " + file + " in place\n");
                          return saved == c.saved && inPlace == c.saved &&
                                         logged(OpenFail("SaveDataInFile", file)) != c.saved
                                     ? 0
                                     : 1;
                      },
                      true),
                  0);
        ASSERT_EQ(stat(file.c_str(), &after), 0);
        EXPECT_EQ(ReadFile(file), c.saved ? newLine : oldLine);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(Temporaries(folder), std::vector<std::string>{});
    }
}

// Names in a directory, sorted.
std::vector<std::string> SortedNames(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The steps of a replacing save at which the test variant runs a hook (velmor::CalibSaveStep).
enum SaveStep { kTempMade = 0, kLeftoverChecked = 1, kBeforeRename = 2 };

void SetSaveHook(const LibInstance& lib, SaveStep step, void (*hook)(const char*)) {
    lib.fn<void (*)(int, void (*)(const char*))>("velmor_test_set_save_hook")(step, hook);
}

// Starts a save of StartSaver's line into the calibration file of `lib` in a child process
// of the unprivileged user (see InChild), and returns once the child has got where `halt`
// says (see startHaltedWriter()): a stopped one stops at `step`. With `ownPidNamespace`
// the child is the first process of a PID namespace of its own, where every such saver
// has the same pid.
const char kSaversLine[] = "0.500000 0.600000 0.700000 0.400000\r\n";
pid_t StartSaver(const LibInstance& lib, Halt halt, SaveStep step = kBeforeRename, bool ownPidNamespace = false) {
    const auto user = ChildUser();
    HaltedWrite job;
    job.uid = user.first;
    job.gid = user.second;
    job.newPidNamespace = ownPidNamespace;
    job.installStop = [&lib, step] { SetSaveHook(lib, step, [](const char*) { stopWriterHere(); }); };
    job.fileSizeLimit = 10;
    job.write = [&lib] {
        const float offset[3] = {0.5f, 0.6f, 0.7f};
        const float radius = 0.4f;
        return VSYM(lib, SaveDataInFile)(offset, &radius) >= 0;
    };
    return startHaltedWriter(job, halt);
}

// The one name in `folder` that `known` does not hold, "" when there is not exactly one;
// `known` takes every name in `folder`.
std::string NewName(const std::string& folder, std::vector<std::string>* known) {
    std::vector<std::string> now = SortedNames(folder), added;
    std::set_difference(now.begin(), now.end(), known->begin(), known->end(), std::back_inserter(added));
    *known = now;
    return added.size() == 1 ? added[0] : std::string();
}

// A calibration file of the unprivileged user (see InChild) in a folder of that user's,
// holding `oldLine`; `newLine` is the line of `offset` and `radius`.
class VelmorUserCalibFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(GiveCalibFile(lib, "magpara", oldLine, 0644, user, &folder, &file));
    }

    const float offset[3] = {0.1f, 0.2f, 0.3f};
    const float radius = 0.45f;
    const std::string oldLine = "-0.123456 -0.234567 -0.345678 0.456789\r\n";
    const std::string newLine = "0.100000 0.200000 0.300000 0.450000\r\n";
    const std::pair<uid_t, gid_t> user = ChildUser();
    LibInstance lib;
    std::string folder, file;
};

// A saver that ends between creating its temporary file and renaming it leaves the file
// whole and its temporary behind; the next save removes the temporaries of savers that
// are gone: those that no saver holds locked. Those of a live saver stay, and so does
// every name of another file or another form (those of earlier builds, which gave the
// pid, among them).
TEST_F(VelmorUserCalibFile, TemporariesOfEndedSaversGoWithTheNextSave) {
    auto saveAsUser = [&] {
        return InChild([&] { return VSYM(lib, SaveDataInFile)(offset, &radius) >= 0 ? 0 : 1; }, true);
    };

    // Every saver removes what ended savers left before it starts, so the three savers
    // overlap: one lives on, one is killed, one dies of the file size limit.
    StoppedWriters stopped;
    std::vector<std::string> seen = SortedNames(folder);
    const pid_t live = stopped.add(StartSaver(lib, Halt::kStopped));
    ASSERT_GT(live, 0);
    const std::string liveTemporary = NewName(folder, &seen);
    ASSERT_NE(liveTemporary, "");
    const pid_t killed = stopped.add(StartSaver(lib, Halt::kStopped));
    ASSERT_GT(killed, 0);
    ASSERT_NE(NewName(folder, &seen), "");
    const pid_t limited = StartSaver(lib, Halt::kFileSizeLimit);
    ASSERT_GT(limited, 0);
    ASSERT_NE(NewName(folder, &seen), "");
    stopped.end(killed);
    EXPECT_EQ(ReadFile(file), oldLine);
    ASSERT_EQ(SortedNames(folder).size(), 4u);

    const std::string dead = std::to_string(killed);
    const std::vector<std::string> others = {
        "magpara.tmp.1.0", "magpara2.tmp." + dead + ".0", "other.tmp." + dead + ".0",
        ".magpara.tmp." + dead + ".0",
        "magpara.tmp." + dead + ".0.x", "magpara.tmp.0" + dead + ".0", "magpara.tmp." + dead,
        "magpara.tmp." + dead + ".", "magpara.tmp.+" + dead + ".0", "magpara.tmp.99999999999999999999.0",
        "magpara.tmp",
    };
    for (const std::string& name : others) WriteFile(folder + "/" + name, "keep");

    EXPECT_EQ(saveAsUser(), 0);
    EXPECT_EQ(ReadFile(file), newLine);
    std::vector<std::string> expected = others;
    expected.push_back("magpara");
    expected.push_back(liveTemporary);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(SortedNames(folder), expected);

    stopped.end(live);
    EXPECT_EQ(ReadFile(file), newLine);
    EXPECT_EQ(saveAsUser(), 0);
    expected.erase(std::find(expected.begin(), expected.end(), liveTemporary));
    EXPECT_EQ(SortedNames(folder), expected);
    for (const std::string& name : others) EXPECT_EQ(ReadFile(folder + "/" + name), "keep") << name;
}

// Whether a saver is gone is asked of its temporary's lock, not of its pid, which names
// another process or none in another PID namespace (or on another NFS client). A save
// from a PID namespace of its own keeps the temporary of a live saver stopped before its
// rename, which then saves its line; the temporary of a killed saver goes.
TEST_F(VelmorUserCalibFile, TemporariesOfLiveSaversStayForASaveInAnotherPidNamespace) {
    StoppedWriters stopped;
    std::vector<std::string> seen = SortedNames(folder);
    const pid_t live = stopped.add(StartSaver(lib, Halt::kStopped));
    ASSERT_GT(live, 0);
    const std::string liveTemporary = NewName(folder, &seen);
    ASSERT_NE(liveTemporary, "");
    const pid_t killed = stopped.add(StartSaver(lib, Halt::kStopped));
    ASSERT_GT(killed, 0);
    ASSERT_NE(NewName(folder, &seen), "");
    stopped.end(killed);

    ChildSetup elsewhere;
    elsewhere.newPidNamespace = true;
    elsewhere.changeIds = geteuid() == 0;
    elsewhere.uid = user.first;
    elsewhere.gid = user.second;
    const ChildResult save =
        runInChild(elsewhere, [&] { return VSYM(lib, SaveDataInFile)(offset, &radius) >= 0; });
    if (save == ChildResult::kRefused) GTEST_SKIP() << "no PID namespace of its own for the save (needs CAP_SYS_ADMIN)";
    EXPECT_EQ(save, ChildResult::kTrue);
    EXPECT_EQ(ReadFile(file), newLine);
    std::vector<std::string> expected = {"magpara", liveTemporary};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(SortedNames(folder), expected);

    EXPECT_TRUE(stopped.finish(live)) << "the live saver's save was lost";
    EXPECT_EQ(ReadFile(file), kSaversLine);
    EXPECT_EQ(SortedNames(folder), std::vector<std::string>{"magpara"});
}

// Two processes that save at the same time: each save is whole, none takes the other's
// temporary, and a reader never finds the file empty or torn. Both savers are forked from
// this thread before anything else runs, and each makes at least 20 saves however slow
// the machine is; the only time bound is a hang guard.
TEST(VelmorCalibFile, ConcurrentSaversNeverLeaveAnEmptyFile) {
    LibInstance lib;
    auto save = VSYM(lib, SaveDataInFile);
    const std::string lineA = "0.100000 0.200000 0.300000 0.450000\r\n";
    const std::string lineB = "0.500000 0.600000 0.700000 0.400000\r\n";
    lib.writeCalib(lineA);
    auto startSaver = [&](float first, float r) {
        const pid_t child = fork();
        if (child != 0) return child;
        LogCapture quiet;
        const float offset[3] = {first, first + 0.1f, first + 0.2f};
        int failed = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        for (int saves = 0; saves < 20 || std::chrono::steady_clock::now() < end; ++saves) {
            failed += save(offset, &r) < 0;
        }
        _exit(std::min(failed, 100));  // the number of failed saves
    };
    const pid_t savers[2] = {startSaver(0.1f, 0.45f), startSaver(0.5f, 0.4f)};
    ASSERT_GT(savers[0], 0);
    ASSERT_GT(savers[1], 0);
    int status[2] = {-1, -1};
    int running = 2, reads = 0, bad = 0;
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (running > 0 && std::chrono::steady_clock::now() < guard) {
        const std::string content = ReadFile(lib.calibPath());
        ++reads;
        bad += content != lineA && content != lineB;
        for (int i = 0; i < 2; ++i) {
            int st = 0;
            if (status[i] == -1 && waitpid(savers[i], &st, WNOHANG) == savers[i]) {
                status[i] = WIFEXITED(st) ? WEXITSTATUS(st) : 200;
                --running;
            }
        }
    }
    for (int i = 0; i < 2; ++i) {
        if (status[i] != -1) continue;
        kill(savers[i], SIGKILL);
        waitpid(savers[i], nullptr, 0);
    }
    EXPECT_EQ(status[0], 0);  // no save failed, and the saver ended
    EXPECT_EQ(status[1], 0);
    EXPECT_EQ(bad, 0) << "of " << reads << " reads";
    const std::string last = lib.readCalib();
    EXPECT_TRUE(last == lineA || last == lineB) << last;
    EXPECT_EQ(Temporaries(lib.dir()), std::vector<std::string>{});
}

// A save's cleanup checks that a leftover's name is still the file it locked, then
// removes the name: two steps. A temporary's name is made again once it is free (the
// temporaries of a file take the same few names), so no other cleanup may remove the
// leftover between them and free its name for a live saver, whose temporary the first
// cleanup would then take. Held open here: the cleanup stops between its two steps,
// holding the leftover's lock; meanwhile a saver in a PID namespace of its own (whose pid
// the ended saver had) runs its cleanup, makes its temporary and stops before its rename.
// It must leave the leftover to the first cleanup, and its temporary must take another
// name: both saves land.
TEST_F(VelmorUserCalibFile, ACleanupBetweenItsCheckAndItsRemovalLeavesALiveSaverAlone) {
    StoppedWriters stopped;
    std::vector<std::string> seen = SortedNames(folder);
    const pid_t ended = stopped.add(StartSaver(lib, Halt::kStopped, kBeforeRename, true));
    if (ended < 0 && errno == EPERM) GTEST_SKIP() << "no PID namespace of its own for a saver (needs CAP_SYS_ADMIN)";
    ASSERT_GT(ended, 0);
    stopped.end(ended);
    const std::string leftover = NewName(folder, &seen);
    ASSERT_NE(leftover, "");

    // The cleaner saves StartSaver's line as well; the last save here is another one.
    const pid_t cleaner = stopped.add(StartSaver(lib, Halt::kStopped, kLeftoverChecked));
    ASSERT_GT(cleaner, 0);
    seen = SortedNames(folder);
    const pid_t live = stopped.add(StartSaver(lib, Halt::kStopped, kBeforeRename, true));
    ASSERT_GT(live, 0);
    ASSERT_NE(NewName(folder, &seen), "");

    EXPECT_TRUE(stopped.finish(cleaner));
    EXPECT_TRUE(stopped.finish(live)) << "the live saver's save was lost";
    EXPECT_EQ(ReadFile(file), kSaversLine);
    EXPECT_EQ(SortedNames(folder), std::vector<std::string>{"magpara"});
    EXPECT_EQ(InChild([&] { return VSYM(lib, SaveDataInFile)(offset, &radius) >= 0 ? 0 : 1; }, true), 0);
    EXPECT_EQ(ReadFile(file), newLine);
}

// For the hook of the test below: the copy whose saves run another save of its own, how
// often that happened, and whether one is running.
const LibInstance* gCleanerLib;
int gCleanups;
bool gInCleanup;

void SaveAnotherLineNow(const char*) {
    if (gInCleanup) return;  // the other save's own temporary
    gInCleanup = true;
    ++gCleanups;
    const float offset[3] = {0.5f, 0.6f, 0.7f};
    const float radius = 0.4f;
    VSYM(*gCleanerLib, SaveDataInFile)(offset, &radius);
    gInCleanup = false;
}

// Another saver's cleanup runs between the creation of a temporary and its lock, here at
// every temporary the save makes. Where the folder takes unnamed temporary files the
// cleanup finds nothing of the save's, and the file is replaced by it. Elsewhere the
// cleanup removes each named temporary before its lock, and the save fails, leaving the
// line the other saver wrote: never an in-place write for that reason.
TEST(VelmorCalibFile, ACleanupBetweenATemporarysCreationAndItsLockTakesNothing) {
    const float offset[3] = {0.1f, 0.2f, 0.3f};
    const float radius = 0.45f;
    const std::string newLine = "0.100000 0.200000 0.300000 0.450000\r\n";
    LibInstance lib;
    lib.writeCalib("-0.123456 -0.234567 -0.345678 0.456789\r\n");
    gCleanerLib = &lib;
    gCleanups = 0;
    gInCleanup = false;
    SetSaveHook(lib, kTempMade, SaveAnotherLineNow);
    LogCapture cap;
    const int saved = VSYM(lib, SaveDataInFile)(offset, &radius);
    SetSaveHook(lib, kTempMade, nullptr);

    const bool unnamed = unnamedTemporariesAvailable(lib.dir());
    SCOPED_TRACE(unnamed ? "unnamed temporaries" : "named temporaries");
    EXPECT_GE(gCleanups, 1);
    EXPECT_EQ(saved >= 0, unnamed);
    EXPECT_EQ(lib.readCalib(), unnamed ? newLine : kSaversLine);
    for (const std::string& line : cap.texts()) EXPECT_EQ(line.find("in place"), std::string::npos) << line;
    EXPECT_EQ(Temporaries(lib.dir()), std::vector<std::string>{});
}

// A file server's read lease on the calibration file makes every open for writing that
// does not wait fail with EWOULDBLOCK, once its holder has been told. That says nothing
// against the saver's rights: the file is replaced, and the holder keeps its lease on the
// old file.
TEST(VelmorCalibFile, ASaveLandsWhileAnotherProcessHoldsAReadLease) {
    const float offset[3] = {0.1f, 0.2f, 0.3f};
    const float radius = 0.45f;
    LibInstance lib;
    lib.writeCalib("-0.123456 -0.234567 -0.345678 0.456789\r\n");
    hostplatform::testing::ReadLease lease(lib.calibPath());
    if (!lease.held()) GTEST_SKIP() << "no read lease on the calibration file: " << lease.failure();
    LogCapture cap;
    EXPECT_GE(VSYM(lib, SaveDataInFile)(offset, &radius), 0);
    const auto texts = cap.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "20180824 velmorpara config SaveDataInFile: replacing " + lib.calibPath() + "\n"),
              texts.end());
    EXPECT_EQ(lib.readCalib(), "0.100000 0.200000 0.300000 0.450000\r\n");
    EXPECT_EQ(Temporaries(lib.dir()), std::vector<std::string>{});
}

// While another process replaces the calibration file by rename, the status of the name
// can give the old file with no link left. Such a file has not several names: every save
// replaces it, and a reader only ever finds a whole line, never one followed by what is
// left of a longer one.
TEST(VelmorCalibFile, SavesOfAFileThatIsRenamedOverReplaceIt) {
    const float offset[3] = {0.1f, 0.2f, 0.3f};
    const float radius = 0.45f;
    const std::string mine = "0.100000 0.200000 0.300000 0.450000\r\n";
    const std::string theirs = "-0.123456 -0.234567 -0.345678 0.456789\r\n";
    LibInstance lib;
    const hostplatform::testing::MemoryFolder folder;
    ASSERT_NE(folder.path(), "");
    const std::string file = folder.file("magpara"), incoming = folder.file("incoming");
    lib.fn<void (*)(const char*)>("velmor_test_set_calib_path")(file.c_str());
    WriteFile(file, theirs);
    std::atomic<bool> stop{false};
    std::atomic<unsigned> renames{0}, reads{0}, torn{0};
    std::thread renamer([&] {
        while (!stop) {
            WriteFile(incoming, theirs);
            if (rename(incoming.c_str(), file.c_str()) == 0) ++renames;
        }
    });
    std::thread reader([&] {
        while (!stop) {
            const std::string seen = ReadFile(file);
            ++reads;
            if (seen != mine && seen != theirs) ++torn;
        }
    });
    LogCapture cap;
    auto save = VSYM(lib, SaveDataInFile);
    int failed = 0;
    for (int i = 0; i < 2000; ++i) failed += save(offset, &radius) < 0;
    stop = true;
    renamer.join();
    reader.join();
    EXPECT_GT(renames.load(), 0u);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(torn.load(), 0u) << "of " << reads.load() << " reads";
    int inPlace = 0;
    for (const std::string& line : cap.texts()) inPlace += line.find("in place") != std::string::npos;
    EXPECT_EQ(inPlace, 0);
}

TEST(VelmorCalibFile, AFifoAtThePathIsNoFile) {
    LibInstance lib;
    ASSERT_EQ(mkfifo(lib.calibPath().c_str(), 0600), 0);
    // Init does not wait for a writer: it finds no calibration.
    EXPECT_EQ(InChild([&] {
                  LogCapture cap;
                  lib.init();
                  const auto texts = cap.texts();
                  const bool logged = std::find(texts.begin(), texts.end(), OpenFail("ReadDataFromFile", lib.calibPath())) !=
                                      texts.end();
                  return State(lib).accuracy == 0 && logged ? 0 : 1;
              }),
              0);
    // A save does not wait for a reader, and leaves the FIFO as it is.
    const float offset[3] = {0.1f, 0.2f, 0.3f};
    const float radius = 0.45f;
    EXPECT_EQ(InChild([&] { return VSYM(lib, SaveDataInFile)(offset, &radius) == -1 ? 0 : 1; }), 0);
    struct stat st;
    ASSERT_EQ(lstat(lib.calibPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(Temporaries(lib.dir()), std::vector<std::string>{});
}

// The test variant's path is empty until a test sets it: no file is read, none is saved,
// and nothing in the working directory is touched.
TEST(VelmorCalibFile, AnEmptyPathMeansNoFile) {
    LibInstance lib;
    lib.fn<void (*)(const char*)>("velmor_test_set_calib_path")("");
    const std::string work = lib.dir() + "/work";
    ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
    WriteFile(work + "/.tmp", "0.100000 -0.200000 0.050000 0.450000\r\n");
    WriteFile(work + "/magpara", "0.100000 -0.200000 0.050000 0.450000\r\n");
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(work.c_str()), 0);
    lib.init();
    const float offset[3] = {0.1f, 0.2f, 0.3f};
    const float radius = 0.45f;
    const int saved = VSYM(lib, SaveDataInFile)(offset, &radius);
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(State(lib).accuracy, 0);
    EXPECT_EQ(saved, -1);
    EXPECT_EQ(ReadFile(work + "/.tmp"), "0.100000 -0.200000 0.050000 0.450000\r\n");
    EXPECT_EQ(ReadFile(work + "/magpara"), "0.100000 -0.200000 0.050000 0.450000\r\n");
    std::vector<std::string> names;
    if (DIR* d = opendir(work.c_str())) {
        while (dirent* e = readdir(d)) names.push_back(e->d_name);
        closedir(d);
    }
    EXPECT_EQ(names.size(), 4u);  // ".", "..", ".tmp", "magpara"
}

// Sets or clears the append-only flag of a folder (chattr +a); false where it has none.
bool SetAppendOnly(const std::string& folder, bool on) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    const bool done = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                      (flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (fd >= 0) close(fd);
    return done;
}

// A link at the calibration path in an append-only folder can be neither replaced nor
// removed: saves fail and leave no temporary they could not remove either.
TEST(VelmorCalibFile, ALinkInAnAppendOnlyFolderLeavesNoTemporary) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a folder append-only";
    LibInstance lib;
    const std::string folder = lib.dir() + "/sensor", target = lib.dir() + "/target";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    WriteFile(target, "untouched");
    ASSERT_EQ(symlink(target.c_str(), (folder + "/magpara").c_str()), 0);
    lib.fn<void (*)(const char*)>("velmor_test_set_calib_path")((folder + "/magpara").c_str());
    if (!SetAppendOnly(folder, true)) GTEST_SKIP() << "no append-only folders here";
    const float offset[3] = {0.1f, 0.2f, 0.3f};
    const float radius = 0.45f;
    const int first = VSYM(lib, SaveDataInFile)(offset, &radius);
    const int second = VSYM(lib, SaveDataInFile)(offset, &radius);
    const std::vector<std::string> left = Temporaries(folder);
    SetAppendOnly(folder, false);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(second, -1);
    EXPECT_EQ(left, std::vector<std::string>{});
    EXPECT_EQ(ReadFile(target), "untouched");
}

// Any process that can open the calibration file can hold a lock on it. A save that must
// write it in place (it has a second link) waits for its turn only briefly (it runs on the
// sensor thread), then fails saying the file is in use, and leaves it as it was.
TEST(VelmorCalibFile, AReadersLockDoesNotStallASave) {
    LibInstance lib;
    const std::string oldLine = "-0.123456 -0.234567 -0.345678 0.456789\r\n";
    lib.writeCalib(oldLine);
    ASSERT_EQ(chmod(lib.calibPath().c_str(), 0644), 0);
    ASSERT_EQ(link(lib.calibPath().c_str(), (lib.dir() + "/twin").c_str()), 0);
    int ready[2], stop[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(stop), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        close(ready[0]);
        close(stop[1]);
        const int fd = open(lib.calibPath().c_str(), O_RDONLY | O_CLOEXEC);
        const char held = fd >= 0 && flock(fd, LOCK_SH) == 0 ? 'y' : 'n';
        char c;
        _exit(write(ready[1], &held, 1) == 1 && read(stop[0], &c, 1) >= 0 ? 0 : 1);
    }
    close(ready[1]);
    close(stop[0]);
    char held = 'n';
    ASSERT_EQ(read(ready[0], &held, 1), 1);
    ASSERT_EQ(held, 'y');
    const float offset[3] = {0.1f, 0.2f, 0.3f};
    const float radius = 0.45f;
    const std::string inUse =
        "20180824 velmorpara config SaveDataInFile: " + lib.calibPath() + " is in use by another process, left as it was\n";
    // In a child: one that waits for ever is ended by the guard.
    const int status = InChild([&] {
        LogCapture cap;
        const int saved = VSYM(lib, SaveDataInFile)(offset, &radius);
        const auto texts = cap.texts();
        return saved == -1 && std::find(texts.begin(), texts.end(), inUse) != texts.end() ? 0 : 1;
    });
    close(stop[1]);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadFile(lib.calibPath()), oldLine);
}

TEST(VelmorCalibFile, FailedSaveKeepsTheOldFile) {
    LibInstance lib;
    auto saveFile = VSYM(lib, SaveDataInFile);
    const float offset[3] = {0.1f, 0.2f, 0.3f};
    const float radius = 0.45f;

    // A directory at the path: reported, and no temporary left behind.
    ASSERT_EQ(mkdir(lib.calibPath().c_str(), 0700), 0);
    {
        LogCapture cap;
        EXPECT_EQ(VSYM(lib, SaveMagSensorPara)(offset, &radius), 1);
        const auto texts = cap.texts();
        EXPECT_EQ(texts.back(), kSaveFail);
    }
    EXPECT_EQ(saveFile(offset, &radius), -1);
    EXPECT_EQ(Temporaries(lib.dir()), std::vector<std::string>{});
    rmdir(lib.calibPath().c_str());

    // A short write (file size limit) fails, and the old calibration stays intact.
    const std::string oldLine = "-0.123456 -0.234567 -0.345678 0.456789\r\n";
    lib.writeCalib(oldLine);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = {10, 10};
        setrlimit(RLIMIT_FSIZE, &lim);
        _exit(saveFile(offset, &radius) == -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(lib.readCalib(), oldLine);
    EXPECT_EQ(Temporaries(lib.dir()), std::vector<std::string>{});

    // A missing directory: the open fails with the calibration path in the line.
    LibInstance other;
    auto setPath = other.fn<void (*)(const char*)>("velmor_test_set_calib_path");
    const std::string missing = other.dir() + "/no/such/dir/magpara";
    setPath(missing.c_str());
    LogCapture cap;
    EXPECT_EQ(VSYM(other, SaveDataInFile)(offset, &radius), -1);
    const auto texts = cap.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), OpenFail("SaveDataInFile", missing)), texts.end());
}

TEST(VelmorParameters, InitArraysSetCountsAndRate) {
    // A wrong stored offset at 33 samples per second: the watchdog limit is 16 steps, so
    // the accuracy drops at step 30 + 16 - 1; the buffer counts are truncated.
    LibInstance lib;
    lib.writeCalib("1.000000 1.000000 1.000000 0.450000\r\n");
    float params[8], thresholds[4];
    int counts[4];
    EXPECT_EQ(VSYM(lib, SetOriSensorPara)(params, thresholds, counts), 1);
    EXPECT_EQ(params[0], 10.0f);
    EXPECT_EQ(params[4], 0.07f);
    EXPECT_EQ(counts[1], 15);
    params[0] = 18.9f;
    counts[0] = 30;
    EXPECT_EQ(VSYM(lib, AlgoInitial)(nullptr, params, thresholds, counts), 1);
    SyntheticDevice dev(kFieldA);
    Driver d(lib);
    int dropped = 0;
    for (int k = 1; k <= 60 && !dropped; ++k)
        if (d.Feed(dev.At(Attitude(10.0), k)).accuracy == 0) dropped = k;
    EXPECT_EQ(dropped, 45);
    // 18.9 counts as 18: the 18th collected sample is fitted (and 18 is already "good").
    const auto tumble = TumbleAttitudes(kFieldA);
    for (int k = 0; k < 18; ++k) EXPECT_EQ(d.Feed(dev.At(tumble[k], k)).accuracy, k < 17 ? 0 : 2) << k;
}

}  // namespace
