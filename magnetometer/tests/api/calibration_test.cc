// Hard-iron calibration on the synthetic device: accuracy milestones, the saved file,
// the sample scan, the watchdog, the stuck-sensor test and refits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "driver.h"
#include "lib_instance.h"
#include "synthetic_device.h"

using namespace velmor_test;

namespace {

TEST(VelmorCalibration, TumbleReachesEachAccuracyAndSavesTheFit) {
    LibInstance lib;
    lib.init();
    SyntheticDevice dev(kFieldA);
    const auto tumble = TumbleAttitudes(kFieldA);
    // Every pair of corrected samples is spread enough to be taken.
    for (size_t i = 0; i < tumble.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            const Vec3 a = dev.BodyField(tumble[i]), b = dev.BodyField(tumble[j]);
            const double dist = Norm({a[0] - b[0], a[1] - b[1], a[2] - b[2]});
            ASSERT_GE(dist, 0.10);
            ASSERT_LE(dist, 1.0);
        }
    }
    Driver d(lib);
    for (int step = 1; step <= 36; ++step) {
        const MagLibEvent out = d.Feed(dev.At(tumble[step - 1], step));
        const int expected = step <= 17 ? 0 : step <= 24 ? 1 : step <= 35 ? 2 : 3;
        ASSERT_EQ(out.accuracy, expected) << "step " << step;
        EXPECT_EQ(lib.calibExists(), step == 36) << "step " << step;
    }
    float offset[3];
    VSYM(lib, GetOffset)(offset);
    float para[7];
    VSYM(lib, GetCalPara)(para);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(offset[i], kHardIron[i], 1e-5);
    EXPECT_NEAR(para[3], dev.strength(), 1e-5);
    char line[128];
    std::snprintf(line, sizeof line, "%f %f %f %f\r\n", offset[0], offset[1], offset[2], para[3]);
    EXPECT_EQ(lib.readCalib(), line);
    // The output record carries the calibrated field and offset in microtesla.
    const MagLibEvent out = d.Feed(dev.At(tumble[0], 37));
    const Vec3 b = dev.BodyField(tumble[0]);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(out.data[i], 100.0 * b[i], 1e-3);
        EXPECT_NEAR(out.data[3 + i], 100.0 * kHardIron[i], 1e-3);
    }
}

TEST(VelmorCalibration, SavedFlagIsReportedOnce) {
    LibInstance lib;
    lib.init();
    SyntheticDevice dev(kFieldA);
    const auto tumble = TumbleAttitudes(kFieldA);
    auto process = VSYM(lib, MainAlgorithmProcess);
    auto getCalPara = VSYM(lib, GetCalPara);
    float para[7];
    for (int k = 0; k < 36; ++k) {
        const Vec3 u = SyntheticDevice::Up(tumble[k]);
        const float acc[3] = {float(u[0]), float(u[1]), float(u[2])};
        const Sample s = dev.At(tumble[k], k);
        EXPECT_EQ(process(acc, s.mag.data(), s.mag.data(), k == 0, 2), 1);
        if (k < 35) {
            EXPECT_EQ(getCalPara(para), 0);
        }
    }
    EXPECT_EQ(getCalPara(para), 1);
    EXPECT_EQ(getCalPara(para), 0);
}

TEST(VelmorCalibration, SampleScan) {
    // Corrected samples (the raw ones have the soft-iron inverse applied) and the buffer
    // count after each step, in the first phase.
    LibInstance lib;
    lib.init();
    SyntheticDevice dev(kFieldA, Vec3{0, 0, 0});
    auto process = VSYM(lib, MainAlgorithmProcess);
    auto getCalMag = VSYM(lib, GetCalMag);
    struct Step {
        Vec3 corrected;
        int count;
    } steps[] = {
        {{0.5, 0, 0}, 1},
        {{0.51, 0, 0}, 1},      // closer than 0.025: dropped
        {{0.5, 0.1, 0}, 2},
        {{-1.0, 0, 0}, 1},      // farther than 1.4 from the first: the buffer restarts with it
        {{-1.0, 1.0, 0}, 2},
        {{-1.0, -0.45, 0}, 0},  // farther than 1.4 from a later one: emptied, dropped
        {{0, 0, 0.3}, 1},
    };
    const float acc[3] = {0, 0, 1};
    int k = 0;
    for (const Step& s : steps) {
        const auto raw = dev.RawMag(s.corrected);
        process(acc, raw.data(), raw.data(), k == 0, 2);
        float cal[3];
        EXPECT_EQ(getCalMag(cal), s.count) << "step " << k;
        ++k;
    }
}

TEST(VelmorCalibration, WatchdogDropsAMisfitAndKeepsItsCount) {
    // A stored offset that does not fit: the window is full at step 30 and 25 misfits in a
    // row drop the accuracy, at step 54.
    LibInstance lib;
    lib.writeCalib("1.000000 1.000000 1.000000 0.450000\r\n");
    lib.init();
    SyntheticDevice dev(kFieldA);
    Driver d(lib);
    for (int step = 1; step <= 54; ++step)
        ASSERT_EQ(d.Feed(dev.At(Attitude(40.0, 10.0), step)).accuracy, step < 54 ? 3 : 0) << step;
    // The count is not cleared when it fires: after a recovery (the file loaded again) the
    // first misfitting middle sample drops the accuracy at once.
    lib.init();
    EXPECT_EQ(d.Feed(dev.At(Attitude(40.0, 10.0), 55)).accuracy, 0);

    // A fitting stored offset keeps accuracy 3.
    LibInstance good;
    InitCalibrated(good, dev);
    Driver g(good);
    for (int step = 1; step <= 100; ++step) ASSERT_EQ(g.Feed(dev.At(Attitude(40.0, 10.0), step)).accuracy, 3);
}

TEST(VelmorCalibration, StuckMagnetometerWhileShaking) {
    LibInstance lib;
    lib.init();
    auto process = VSYM(lib, MainAlgorithmProcess);
    auto saturation = VSYM(lib, GetMagSaturation);
    const float mag[3] = {0.2f, 0.1f, -0.3f};
    for (int step = 1; step <= 41; ++step) {
        const float acc[3] = {0, 0, step % 2 ? 1.0f : -1.0f};  // variance 1 g^2
        process(acc, mag, mag, step == 1, 2);
        // Windows move from step 31; the eleventh stuck window in a row sets the flag.
        if (step < 41) {
            ASSERT_EQ(saturation(), 0) << step;
        }
    }
    EXPECT_EQ(saturation(), 1);
    EXPECT_EQ(saturation(), 0);
}

TEST(VelmorCalibration, RefitsAtFullAccuracy) {
    SyntheticDevice dev(kFieldA);
    const auto tumble = TumbleAttitudes(kFieldA);
    // A refit set that fits no sphere changes neither offset nor accuracy.
    {
        LibInstance lib;
        InitCalibrated(lib, dev);
        Driver d(lib);
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> scale(0.75, 1.25);
        auto bufferCount = VSYM(lib, GetCalMag);
        bool refitted = false;
        int count = 0;
        for (int k = 0; k < 40; ++k) {
            Mat3 r = tumble[k % 36];
            Sample s = dev.At(r, k);
            const Vec3 b = dev.BodyField(r);
            const double f = scale(rng);
            s.mag = dev.RawMag({b[0] * f, b[1] * f, b[2] * f});
            EXPECT_EQ(d.Feed(s).accuracy, 3);
            float cal[3];
            const int now = bufferCount(cal);
            refitted = refitted || (count == 35 && now == 0);
            count = now;
        }
        EXPECT_TRUE(refitted);
        float off[3];
        lib.api().GetOffset(off);
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(off[i], float(100.0f * float(kHardIron[i])));
        EXPECT_EQ(lib.readCalib(), TrueCalibLine(dev));
    }
    // A good refit set moves the offset and is saved.
    {
        const Vec3 moved = {kHardIron[0] + 0.03, kHardIron[1], kHardIron[2] - 0.02};
        SyntheticDevice shifted(kFieldA, moved);
        LibInstance lib;
        InitCalibrated(lib, dev);
        Driver d(lib);
        for (int k = 0; k < 36; ++k) EXPECT_EQ(d.Feed(shifted.At(tumble[k], k)).accuracy, 3);
        float off[3];
        lib.api().GetOffset(off);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(off[i], 100.0 * moved[i], 1e-3);
        EXPECT_NE(lib.readCalib(), TrueCalibLine(dev));
    }
}

}  // namespace
