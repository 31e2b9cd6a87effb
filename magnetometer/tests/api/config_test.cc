// Parameters and the calibration file: loading, validation, atomic replacement.
#include <android/log.h>
#include <gtest/gtest.h>
#include <liblog/capture.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "driver.h"
#include "lib_instance.h"
#include "synthetic_device.h"

using hostplatform::testing::LogCapture;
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
    const mode_t old = umask(0);
    LogCapture cap;
    EXPECT_EQ(save(offset, &radius), 1);
    umask(old);
    EXPECT_EQ(lib.readCalib(), "0.100000 0.200000 0.300000 0.450000\r\n");
    const std::vector<std::string> lines = {" 20180824 velemor save  4444\n", "  20180824 velemor save  55555\n",
                                            "20180824  velemor save  66666\n"};
    EXPECT_EQ(cap.texts(), lines);
    struct stat st;
    ASSERT_EQ(stat(lib.calibPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);  // nothing for other users
    EXPECT_FALSE(access((lib.calibPath() + ".tmp").c_str(), F_OK) == 0);
    float back[4] = {0, 0, 0, 0};
    EXPECT_GE(read(back), 0);
    EXPECT_EQ(back[2], 0.3f);
    EXPECT_EQ(back[3], 0.45f);

    // A link at the path is replaced by the file; its target is left alone.
    const std::string target = lib.dir() + "/target";
    WriteFile(target, "untouched");
    unlink(lib.calibPath().c_str());
    ASSERT_EQ(symlink(target.c_str(), lib.calibPath().c_str()), 0);
    EXPECT_GE(VSYM(lib, SaveDataInFile)(offset, &radius), 0);
    EXPECT_EQ(ReadFile(target), "untouched");
    ASSERT_EQ(lstat(lib.calibPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));

    // A stale temporary is replaced, not written through.
    const std::string temp = lib.calibPath() + ".tmp";
    ASSERT_EQ(symlink(target.c_str(), temp.c_str()), 0);
    EXPECT_GE(VSYM(lib, SaveDataInFile)(offset, &radius), 0);
    EXPECT_EQ(ReadFile(target), "untouched");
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
    EXPECT_NE(access((lib.calibPath() + ".tmp").c_str(), F_OK), 0);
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
    EXPECT_NE(access((lib.calibPath() + ".tmp").c_str(), F_OK), 0);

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
