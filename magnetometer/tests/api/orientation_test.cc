// Orientation and field components on the synthetic device.
#include <gtest/gtest.h>

#include <cmath>

#include "driver.h"
#include "lib_instance.h"
#include "synthetic_device.h"

using namespace velmor_test;

namespace {

struct Scene {
    double heading, axis, tilt;  // tilt about a horizontal axis (0: pitch, 90: roll)
};

TEST(VelmorOrientation, StillScenesReportHeadingAndTilt) {
    // Headings in the middle of the azimuth sectors; the azimuth is the heading of the
    // body y axis once the tilt is undone.
    const Scene scenes[] = {
        {22.5, 0, 0},   {112.5, 0, 0},   {247.5, 0, 0},   {337.5, 0, 0},  // flat
        {67.5, 0, 40},  {157.5, 0, -40}, {202.5, 90, 40}, {292.5, 90, -40},
        {22.5, 35, 38}, {202.5, 120, 30},
    };
    SyntheticDevice dev(kFieldA);
    for (const Scene& s : scenes) {
        LibInstance lib;
        InitCalibrated(lib, dev);
        Driver d(lib);
        const Mat3 r = TiltedAttitude(s.heading, s.axis, s.tilt);
        const Vec3 u = SyntheticDevice::Up(r);
        MagLibEvent o = {};
        for (int k = 1; k <= 200; ++k) {
            d.Feed(dev.At(r, k));
            o = d.Orientation();
            // The mean window delivers its first heading on the 28th call.
            if (k < 28) {
                ASSERT_EQ(o.data[0], 0.0f) << k;
            }
            EXPECT_EQ(o.accuracy, 3);
        }
        EXPECT_LT(std::fabs(o.data[0] - s.heading), 1.0) << s.heading << " " << s.axis << " " << s.tilt;
        EXPECT_NEAR(o.data[1], -Degrees(std::asin(u[1])), 1e-3) << s.heading;
        EXPECT_NEAR(o.data[2], Degrees(std::asin(u[0])), 1e-3) << s.heading;
    }
}

TEST(VelmorOrientation, BeforeAnySampleEverythingIsZero) {
    LibInstance lib;
    Driver d(lib);
    for (int k = 0; k < 3; ++k) {
        const MagLibEvent o = d.Orientation();
        EXPECT_EQ(o.data[0], 0.0f);
        EXPECT_EQ(o.data[1], 0.0f);
        EXPECT_EQ(o.data[2], 0.0f);
    }
}

TEST(VelmorOrientation, ConstantSampleWithExactMeanReadsAsLevel) {
    // A perfectly constant accelerometer window has zero variance, which the orientation
    // takes as "no variance computed yet" and replaces by a level device.
    SyntheticDevice dev(kFieldA);
    const Mat3 r = Attitude(22.5, -std::atan2(0.5, 0.75) / kDeg);
    LibInstance lib;
    InitCalibrated(lib, dev);
    Driver d(lib);
    const float acc[3] = {4.9f, 0.0f, 7.35f};  // library (0, -0.5, 0.75) g exactly
    const auto mag = dev.At(r, 0).mag;
    MagLibEvent o = {};
    for (int k = 0; k < 60; ++k) {
        d.Feed(acc, mag.data());
        o = d.Orientation();
    }
    EXPECT_EQ(o.data[1], 0.0f);
    EXPECT_EQ(o.data[2], 0.0f);
    // The dithered device at the same attitude reports the tilt.
    LibInstance lib2;
    InitCalibrated(lib2, dev);
    Driver d2(lib2);
    for (int k = 0; k < 60; ++k) {
        d2.Feed(dev.At(r, k));
        o = d2.Orientation();
    }
    EXPECT_NEAR(o.data[1], std::atan2(0.5, 0.75) / kDeg, 1e-3);
}

TEST(VelmorOrientation, FieldComponentsWhileStillAtFullAccuracy) {
    for (const FieldPoint* f : {&kFieldA, &kFieldB}) {
        SyntheticDevice dev(*f);
        LibInstance lib;
        InitCalibrated(lib, dev);
        Driver d(lib);
        auto getCalPara = VSYM(lib, GetCalPara);
        const Mat3 r = Attitude(75.0, 15.0, -10.0);
        float para[7];
        // From step 31 the window's variance is below the still limit.
        for (int k = 1; k <= 31; ++k) {
            d.Feed(dev.At(r, k));
            d.Orientation();
        }
        getCalPara(para);
        EXPECT_NEAR(para[4], f->horizontal, 1e-5);
        EXPECT_NEAR(para[5], std::fabs(f->vertical), 1e-5);
        EXPECT_NEAR(para[6], Degrees(std::atan2(-f->enu[2], f->enu[1])), 1e-3);
        EXPECT_NEAR(para[6], f->inclination, 0.006);
    }
    // Not at full accuracy: nothing is set.
    SyntheticDevice dev(kFieldA);
    LibInstance lib;
    lib.init();
    Driver d(lib);
    for (int k = 1; k <= 40; ++k) {
        d.Feed(dev.At(Attitude(10.0), k));
        d.Orientation();
    }
    float para[7];
    VSYM(lib, GetCalPara)(para);
    EXPECT_EQ(para[4], 0.0f);
    EXPECT_EQ(para[6], 0.0f);
}

}  // namespace
