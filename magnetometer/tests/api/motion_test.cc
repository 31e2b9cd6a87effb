// Rotation vector, gravity, linear acceleration and the virtual gyroscope on the
// synthetic device; recovery from non-finite samples; a golden trace.
#include <android/log.h>
#include <gtest/gtest.h>
#include <liblog/capture.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "driver.h"
#include "lib_instance.h"
#include "synthetic_device.h"

using hostplatform::testing::LogCapture;
using namespace velmor_test;

namespace {

constexpr double kG = 9.8;

std::vector<std::vector<double>> LoadRows(const char* file) {
    std::ifstream in(std::string(VELMOR_TEST_DATA_DIR) + "/" + file);
    std::vector<std::vector<double>> rows;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<double> row;
        for (size_t pos = 0; pos != std::string::npos;) {
            const size_t next = line.find(',', pos);
            row.push_back(std::stod(line.substr(pos, next - pos)));
            pos = next == std::string::npos ? next : next + 1;
        }
        rows.push_back(row);
    }
    return rows;
}

// Angle in degrees between two unit quaternions (x, y, z, w).
double QuatAngle(const float* q, const double* ref) {
    double d = 0.0;
    for (int i = 0; i < 4; ++i) d += q[i] * ref[i];
    return 2.0 * std::acos(std::min(1.0, std::fabs(d))) / kDeg;
}

TEST(VelmorRotationVector, HeldAttitudesMatchIndependentRotations) {
    const auto rows = LoadRows("rotations.csv");
    ASSERT_EQ(rows.size(), 10u);
    SyntheticDevice dev(kFieldA);
    LibInstance lib;
    InitCalibrated(lib, dev);
    Driver d(lib);
    int k = 0;
    for (const auto& row : rows) {
        Mat3 r;
        for (int i = 0; i < 9; ++i) r[i / 3][i % 3] = row[i];
        for (int n = 0; n < 40; ++n) d.Feed(dev.At(r, ++k));
        const MagLibEvent q = d.RotationVector();
        EXPECT_LT(QuatAngle(q.data, &row[9]), 0.05);
        EXPECT_GE(q.data[3], 0.0f);
        const Vec3 u = SyntheticDevice::Up(r);
        const double eps = (k % 2 == 0) ? 0.001 : -0.001;
        const MagLibEvent g = d.Gravity(), a = d.LinearAccel();
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(g.data[i] / kG, u[i], 1e-5);
            EXPECT_NEAR(a.data[i] / kG, eps * u[i], 1e-5);
        }
    }
}

TEST(VelmorRotationVector, SmoothingWindowsAndAPulse) {
    // A device tilting a little more at every sample: the gravity direction follows the
    // current sample for 30 calls, the 30-sample mean from call 31 and the mean of six
    // such means from call 37.
    SyntheticDevice dev(kFieldA);
    LibInstance lib;
    InitCalibrated(lib, dev);
    Driver d(lib);
    std::vector<Vec3> acc;  // library axes, g
    for (int call = 1; call <= 40; ++call) {
        const Mat3 r = Attitude(30.0, 0.5 * call);
        const Sample s = dev.At(r, call);
        acc.push_back({s.acc[1] / kG, -s.acc[0] / kG, s.acc[2] / kG});
        d.Feed(s);
        auto meanOf = [&](int first, int last) {  // calls first..last, 1-based
            Vec3 m{0, 0, 0};
            for (int c = first; c <= last; ++c)
                for (int i = 0; i < 3; ++i) m[i] += acc[c - 1][i] / (last - first + 1);
            return m;
        };
        Vec3 expect;
        if (call <= 30) {
            expect = acc[call - 1];
        } else if (call <= 36) {
            expect = meanOf(call - 29, call);
        } else {
            expect = {0, 0, 0};
            for (int c = call - 5; c <= call; ++c) {
                const Vec3 m = meanOf(c - 29, c);
                for (int i = 0; i < 3; ++i) expect[i] += m[i] / 6.0;
            }
        }
        const double n = Norm(expect);
        const MagLibEvent g = d.Gravity();
        for (int i = 0; i < 3; ++i) ASSERT_NEAR(g.data[i] / kG, expect[i] / n, 2e-6) << "call " << call;
    }

    // A vertical 0.2 g pulse on a still device shows in the linear acceleration only.
    LibInstance still;
    InitCalibrated(still, dev);
    Driver s(still);
    const Mat3 r = Attitude(100.0, 20.0, 10.0);
    const Vec3 u = SyntheticDevice::Up(r);
    for (int k = 0; k < 40; ++k) s.Feed(dev.At(r, 0));
    Sample pulse = dev.At(r, 0);
    for (float& a : pulse.acc) a *= 1.2f / 1.001f;
    s.Feed(pulse);
    MagLibEvent a = s.LinearAccel();
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a.data[i] / kG, 0.2 * u[i], 1e-5);
    s.Feed(dev.At(r, 0));
    a = s.LinearAccel();
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a.data[i] / kG, 0.001 * u[i], 1e-5);
}

// Gain of the library's smoothing chain that the compensation undoes, for a rate.
double Gain(double rate) {
    const double phi = rate * 0.02 / 3.141592653589793;
    const double c = std::cos(phi), s = std::sin(phi);
    // H = 0.12 (1 + z^-1) / (1 - 0.76 z^-1)
    const double nr = 0.12 * (1 + c), ni = -0.12 * s, dr = 1 - 0.76 * c, di = 0.76 * s;
    return std::sqrt((dr * dr + di * di) / (nr * nr + ni * ni));
}

TEST(VelmorVirtualGyro, ConstantTurnsAreMeasured) {
    struct Case {
        const char* name;
        Vec3 rate;         // body axes, rad/s
        bool compensated;  // the smoothing's gain loss is undone up to a gain of 1.05
    } cases[] = {
        {"about z", {0, 0, 1}, true},     {"about x", {1, 0, 0}, true},
        {"about y", {0, -3, 0}, true},    {"about z, fast", {0, 0, 10}, true},
        {"about z, too fast", {0, 0, 20}, false},
    };
    SyntheticDevice dev(kFieldA);
    for (const Case& c : cases) {
        LibInstance lib;
        InitCalibrated(lib, dev);
        Driver d(lib);
        const Mat3 start = Attitude(20.0, 10.0, 5.0);
        const double w = Norm(c.rate);
        const Vec3 axis = {c.rate[0] / w, c.rate[1] / w, c.rate[2] / w};
        for (int k = 0; k < 150; ++k) {
            // R(t) = R0 * exp(t [axis]x w): a turn about a fixed body axis.
            const double a = w * 0.02 * k;
            const double cs = std::cos(a), sn = std::sin(a), t = 1 - cs;
            const double x = axis[0], y = axis[1], z = axis[2];
            const Mat3 turn = {{{cs + x * x * t, x * y * t - z * sn, x * z * t + y * sn},
                                {y * x * t + z * sn, cs + y * y * t, y * z * t - x * sn},
                                {z * x * t - y * sn, z * y * t + x * sn, cs + z * z * t}}};
            d.Feed(dev.At(Mul(start, turn), k));
            if (k < 100) continue;
            const MagLibEvent g = d.VirtualGyro();
            for (int i = 0; i < 3; ++i) {
                const double expected = c.rate[i] * (c.compensated ? Gain(w) : 1.0);
                EXPECT_NEAR(g.data[i], expected, 0.01 * std::fabs(expected) + 0.002) << c.name << " axis " << i;
            }
        }
    }
}

TEST(VelmorVirtualGyro, StillDeviceReportsSeededNoise) {
    SyntheticDevice dev(kFieldA);
    LibInstance lib;
    InitCalibrated(lib, dev);
    Driver d(lib);
    std::minstd_rand gen(1);
    auto draw = [&] {
        const float x = static_cast<float>(static_cast<double>(gen()) * (1.0 / 2147483648.0));
        return static_cast<float>(2.0 * x - 1.0) / 200.0f;
    };
    for (int k = 0; k < 30; ++k) {
        d.Feed(dev.At(Attitude(60.0), k));
        const MagLibEvent g = d.VirtualGyro();
        for (int i = 0; i < 3; ++i) ASSERT_EQ(g.data[i], draw()) << "call " << k << " axis " << i;
        EXPECT_EQ(VDATA(lib, fCaliGyro)[1], g.data[1]);
        if (k == 0) {
            EXPECT_NEAR(g.data[0], -0.0049998, 1e-7);
            EXPECT_NEAR(g.data[1], -0.0041497, 1e-7);
            EXPECT_NEAR(g.data[2], 0.0010135, 1e-7);
        }
    }
}

TEST(VelmorVirtualGyro, ZeroAccelerometerAtStartUsesTheSubstituteNineTimes) {
    LibInstance lib;
    auto gyro = VSYM(lib, CalcVelmorGyro);
    const float mag[3] = {0.1f, 0.3f, -0.2f};
    const float zero[3] = {0, 0, 0};
    LogCapture cap;
    for (int call = 1; call <= 11; ++call) {
        cap.clear();
        gyro(mag, zero, 0.02f, 0, 0);
        const auto t = cap.texts();
        const int count = call <= 10 ? call : 13;  // parked at 12 after call 10
        EXPECT_EQ(std::count(t.begin(), t.end(), "QRXTL6a 20180729 StartAccErrFlag= 1 \n"), 1) << call;
        EXPECT_EQ(std::count(t.begin(), t.end(), "QRXTL6a 20180725 StartAccErrCount= " + std::to_string(count) + " \n"), 1)
            << call;
        EXPECT_EQ(std::count(t.begin(), t.end(), "QRXTL6a 20180728  StartAccErrCount<=10 \n"), call <= 9 ? 1 : 0)
            << call;
        EXPECT_EQ(std::count(t.begin(), t.end(), "QRXTL6a 20180728 StartAccErrCount= 10 StartAccErrFlag= 1 \n"),
                  call == 10 ? 1 : 0)
            << call;
    }
    // A zero step time takes the previous one.
    cap.clear();
    gyro(mag, zero, 0.0f, 0, 0);
    EXPECT_EQ(cap.texts().front(), "QRXTL6a 20180521 tsif= 0.020000 \n");
}

TEST(VelmorVirtualGyro, ALaterZeroAccelerometerCountsOnWithoutTheSubstituteForEver) {
    LibInstance lib;
    auto gyro = VSYM(lib, CalcVelmorGyro);
    const float mag[3] = {0.1f, 0.3f, -0.2f};
    const float zero[3] = {0, 0, 0};
    const float down[3] = {0, 0, 1};
    LogCapture cap;
    // The count as the call logs it, and whether the substitute replaced the rate.
    auto call = [&](const float* acc) {
        cap.clear();
        gyro(mag, acc, 0.02f, 0, 0);
        int count = -1;
        bool substitute = false;
        for (const std::string& t : cap.texts()) {
            std::sscanf(t.c_str(), "QRXTL6a 20180725 StartAccErrCount= %d \n", &count);
            substitute = substitute || t == "QRXTL6a 20180728  StartAccErrCount<=10 \n";
        }
        return std::make_pair(count, substitute);
    };
    for (int i = 0; i < 10; ++i) call(zero);  // the start-up episode: parked at 12, flag cleared
    EXPECT_EQ(call(down), std::make_pair(-1, false));
    // A second episode sets the flag for good and counts on from 12, without the substitute.
    EXPECT_EQ(call(zero), std::make_pair(13, false));
    EXPECT_EQ(call(down), std::make_pair(14, false));
    // Months of samples later the count stays at the top instead of wrapping into the
    // substitute's range.
    lib.fn<void (*)(int, int)>("velmor_test_set_start_acc_err")(1, std::numeric_limits<int>::max() - 1);
    EXPECT_EQ(call(down), std::make_pair(std::numeric_limits<int>::max(), false));
    EXPECT_EQ(call(zero), std::make_pair(std::numeric_limits<int>::max(), false));
    EXPECT_EQ(call(down), std::make_pair(std::numeric_limits<int>::max(), false));
}

TEST(VelmorVirtualGyro, RotationDetector) {
    struct Case {
        float w[3];
        int firstMoving;  // call that first returns 1
    } cases[] = {
        {{0, 0, 0.2f}, 9},      // the integrated angle reaches 2 degrees
        {{0.1f, 0, 0}, 10},     // 0.1f counts as fast: ten fast samples
        {{0, 0.0999f, 0}, 18},  // slow: only the angle
    };
    for (const Case& c : cases) {
        LibInstance lib;
        auto mode = VSYM(lib, deviceRotationMode);
        int first = 0;
        for (int call = 1; call <= 30 && !first; ++call)
            if (mode(c.w, 0.02f, call == 1)) first = call;
        EXPECT_EQ(first, c.firstMoving) << c.w[0] << " " << c.w[1] << " " << c.w[2];
    }
}

// Attitude at sample k of a turn about up at 1 rad/s.
Mat3 TurnAt(int k) { return Attitude(-Degrees(0.02 * k), 5.0, 0.0); }

// Feeds samples first..first+n-1 of the turn and returns the mean virtual-gyroscope z
// rate over the last 20 of them.
double TurnRate(Driver& d, const SyntheticDevice& dev, int first, int n) {
    double sum = 0.0;
    for (int k = first; k < first + n; ++k) {
        d.Feed(dev.At(TurnAt(k), k));
        if (k >= first + n - 20) sum += d.VirtualGyro().data[2];
    }
    return sum / 20.0;
}

TEST(VelmorVirtualGyro, NaNSampleDoesNotPoisonTheFilters) {
    SyntheticDevice dev(kFieldA);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // While still, then while moving.
    for (bool moving : {false, true}) {
        LibInstance lib;
        InitCalibrated(lib, dev);
        Driver d(lib);
        int k = 0;
        if (moving) {
            EXPECT_NEAR(TurnRate(d, dev, k, 100), std::cos(5.0 * kDeg) * Gain(1.0), 0.02);
            k = 100;
        } else {
            for (; k < 50; ++k) d.Feed(dev.At(TurnAt(50), k));
        }
        Sample bad = dev.At(TurnAt(k), k);
        bad.mag[1] = nan;
        d.Feed(bad);
        // Without a restart the NaN would stay in the filter chains for good.
        EXPECT_NEAR(TurnRate(d, dev, k + 1, 100), std::cos(5.0 * kDeg) * Gain(1.0), 0.02)
            << (moving ? "moving" : "still");
    }
}

TEST(VelmorRobustness, NonFiniteSamplesAreForgotten) {
    SyntheticDevice dev(kFieldA);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    LibInstance lib;
    InitCalibrated(lib, dev);
    Driver d(lib);
    const Mat3 r = Attitude(112.5, 10.0, -5.0);
    int k = 0;
    for (; k < 60; ++k) d.Feed(dev.At(r, k));
    const float bad[][3] = {{nan, 0, 0}, {inf, 0, 0}, {0, -inf, 0}, {nan, nan, nan}};
    for (const auto& b : bad) {
        Sample s = dev.At(r, k++);
        std::memcpy(s.mag.data(), b, sizeof b);
        d.Feed(s);
        d.Orientation();
        s = dev.At(r, k++);
        std::memcpy(s.acc.data(), b, sizeof b);
        d.Feed(s);
        d.Orientation();
    }
    MagLibEvent o = {};
    for (int n = 0; n < 150; ++n) {
        d.Feed(dev.At(r, k++));
        o = d.Orientation();
    }
    const Vec3 u = SyntheticDevice::Up(r);
    EXPECT_EQ(o.accuracy, 3);
    EXPECT_LT(std::fabs(o.data[0] - 112.5), 1.0);
    EXPECT_NEAR(o.data[1], -Degrees(std::asin(u[1])), 1e-3);
    const MagLibEvent g = d.Gravity(), q = d.RotationVector(), w = d.VirtualGyro(), m = d.GeoMagnetic();
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(g.data[i] / kG, u[i], 1e-5);
        EXPECT_LT(std::fabs(w.data[i]), 0.0051);
        EXPECT_NEAR(m.data[3 + i], 100.0 * kHardIron[i], 1e-3);
    }
    EXPECT_TRUE(std::isfinite(q.data[3]));
}

uint64_t Fnv(uint64_t h, const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ULL;
    return h;
}

// Every output of 2000 samples (tumble, still, turn, one NaN, one 40 ms gap), hashed:
// a guard for compiler flags and determinism across build types.
TEST(VelmorGolden, TraceHash) {
    SyntheticDevice dev(kFieldA);
    const auto tumble = TumbleAttitudes(kFieldA);
    LibInstance lib;
    lib.init();
    Driver d(lib);
    uint64_t h = 1469598103934665603ULL;
    auto record = [&](const MagLibEvent& e) {
        h = Fnv(h, &e.timestamp, sizeof e.timestamp);
        h = Fnv(h, e.data, sizeof e.data);
        h = Fnv(h, &e.accuracy, sizeof e.accuracy);
    };
    for (int k = 0; k < 2000; ++k) {
        Mat3 r;
        if (k < 36)
            r = tumble[k];
        else if (k < 400)
            r = Attitude(33.0, 8.0, -4.0);
        else
            r = Attitude(33.0 - Degrees(0.02 * (k - 400)), 8.0 + 5.0 * std::sin(0.01 * k), -4.0);
        Sample s = dev.At(r, k);
        if (k == 700) s.mag[0] = std::numeric_limits<float>::quiet_NaN();
        if (k == 900) d.Skip(20000000);
        record(d.Feed(s));
        record(d.Orientation());
        record(d.Gravity());
        record(d.LinearAccel());
        record(d.RotationVector());
        record(d.VirtualGyro());
    }
    EXPECT_EQ(h, 0x8a73cb0c15d7351aULL) << std::hex << "0x" << h;
}

}  // namespace
