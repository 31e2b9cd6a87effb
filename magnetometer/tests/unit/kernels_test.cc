// Pure steps of the library: sphere fit, heading smoothing kernels, step-time and
// rate-choice rules, filter-gain compensation and the gravity-field matrix.
#include <gtest/gtest.h>
#include <android/log.h>
#include <liblog/capture.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "heading.h"
#include "spherefit.h"
#include "state.h"
#include "vgyro.h"

using hostplatform::testing::LogCapture;

namespace {

// Each case comes from one "case" row plus the sample rows that follow it.
struct SphereCase {
    std::string name;
    double centre[3];
    double radius;
    std::vector<std::array<float, 3>> samples;
};

// Blank lines and lines starting with '#' are skipped. A case row carries its name in field 0, the
// centre in fields 2 to 4 and the radius in field 5; field 1 is unused. Every other row appends to
// the latest case, so sample rows must follow a case row.
std::vector<SphereCase> LoadSphereCases() {
    std::ifstream in(std::string(VELMOR_TEST_DATA_DIR) + "/sphere_cases.csv");
    std::vector<SphereCase> cases;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::stringstream ss(line);
        std::string kind;
        std::getline(ss, kind, ',');
        std::vector<std::string> f;
        for (std::string x; std::getline(ss, x, ',');) f.push_back(x);
        if (kind == "case") {
            SphereCase c;
            c.name = f[0];
            for (int i = 0; i < 3; ++i) c.centre[i] = std::stod(f[2 + i]);
            c.radius = std::stod(f[5]);
            cases.push_back(c);
        } else {
            cases.back().samples.push_back({std::stof(f[0]), std::stof(f[1]), std::stof(f[2])});
        }
    }
    return cases;
}

// The bounds 0.85 and 1.15 limit each sample's distance from the fitted centre as a fraction of
// the fitted radius.
SphereFitResult Fit(const std::vector<std::array<float, 3>>& s, bool log = false) {
    return velmor::FitSphere(reinterpret_cast<const float(*)[3]>(s.data()), static_cast<int>(s.size()),
                             0.85f, 1.15f, log);
}

TEST(VelmorSphereFit, MatchesIndependentLeastSquares) {
    const auto cases = LoadSphereCases();
    ASSERT_EQ(cases.size(), 5u);
    const std::map<std::string, int> accepted = {
        {"good35", 1}, {"small", 0}, {"large", 0}, {"noisy18", 1}, {"flatcircle", 1}};
    for (const SphereCase& c : cases) {
        const SphereFitResult r = Fit(c.samples);
        EXPECT_EQ(r.iMagCalisOK, accepted.at(c.name)) << c.name;
        // Offset and radius come back also when the radius window rejects the fit.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(r.offset[i], c.centre[i], 1e-6) << c.name;
        EXPECT_NEAR(r.radius, c.radius, 1e-6) << c.name;
    }
}

TEST(VelmorSphereFit, RejectionsAndTheirLog) {
    const auto cases = LoadSphereCases();
    // This is a copy, so moving sample 20 below leaves cases[0] intact for the boundary block.
    auto samples = cases[0].samples;  // good35 around (0.1, -0.2, 0.3), radius 0.5

    // A single sample: rank one, singular, the fixed rejected result, no line.
    {
        LogCapture cap;
        const SphereFitResult r = Fit({{0.3f, -0.2f, 0.1f}}, true);
        EXPECT_EQ(r.iMagCalisOK, 0);
        EXPECT_EQ(r.offset[0], 0.0f);
        EXPECT_EQ(r.radius, 0.5f);
        EXPECT_TRUE(cap.entries().empty());
    }
    // One sample at 1.2 radii among good ones: rejected, the line names it.
    {
        const int bad = 20;
        for (int i = 0; i < 3; ++i) {
            const float centre[3] = {0.1f, -0.2f, 0.3f};
            // Sample 20 is pushed outward along its own radius to 1.2 times its distance, beyond
            // the 1.15 bound.
            samples[bad][i] = centre[i] + 1.2f * (samples[bad][i] - centre[i]);
        }
        LogCapture cap;
        const SphereFitResult r = Fit(samples, true);
        EXPECT_EQ(r.iMagCalisOK, 0);
        ASSERT_EQ(cap.entries().size(), 1u);
        EXPECT_EQ(cap.entries()[0].prio, ANDROID_LOG_ERROR);
        // The rejection line is logged at error priority and without a tag.
        EXPECT_FALSE(cap.entries()[0].has_tag);
        EXPECT_EQ(cap.entries()[0].text.rfind("velmorqzt ZRK cali failed!!! i=20 dDistance=", 0), 0u)
            << cap.entries()[0].text;
        cap.clear();
        Fit(samples, false);
        EXPECT_TRUE(cap.entries().empty());  // the level gate
    }
    // A ratio exactly at the upper bound passes; only a larger one fails.
    {
        const SphereFitResult good = Fit(cases[0].samples);
        // Starting at 2 and 0 lets the first sample set both extremes.
        float maxRatio = 0.0f, minRatio = 2.0f;
        for (const auto& s : cases[0].samples) {
            const float d = velmor::vecDistance(s.data(), good.offset);
            maxRatio = std::max(maxRatio, d / good.radius);
            minRatio = std::min(minRatio, d / good.radius);
        }
        const auto* p = reinterpret_cast<const float(*)[3]>(cases[0].samples.data());
        // The measured extremes themselves pass. Moving either bound one float inward puts the
        // extreme sample outside it, and the fit is rejected.
        EXPECT_EQ(velmor::FitSphere(p, 35, minRatio, maxRatio, false).iMagCalisOK, 1);
        EXPECT_EQ(velmor::FitSphere(p, 35, minRatio, std::nextafter(maxRatio, 0.0f), false).iMagCalisOK, 0);
        EXPECT_EQ(velmor::FitSphere(p, 35, std::nextafter(minRatio, 2.0f), maxRatio, false).iMagCalisOK, 0);
    }
}

TEST(VelmorHeading, MedianCountsTheNewestTwiceOnceFull) {
    float buf[velmor::kMedianMax] = {};
    int idx = 0;
    // Window of 3: unwritten places count as zeros until filled.
    EXPECT_EQ(velmor::HeadingMedian(buf, &idx, 3, 10.0f), 0.0f);   // {10, 0, 0}
    EXPECT_EQ(velmor::HeadingMedian(buf, &idx, 3, 20.0f), 10.0f);  // {10, 20, 0}
    EXPECT_EQ(velmor::HeadingMedian(buf, &idx, 3, 30.0f), 30.0f);  // full: {20, 30, 30}
    EXPECT_EQ(idx, 2);
    EXPECT_EQ(velmor::HeadingMedian(buf, &idx, 3, 40.0f), 40.0f);  // {30, 40, 40}
    // Around north the high values are brought below zero, then wrapped back.
    float north[velmor::kMedianMax] = {};
    int n = 0;
    for (float h : {358.0f, 359.0f, 1.0f, 2.0f}) velmor::HeadingMedian(north, &n, 5, h);
    // {359, 1, 2, 3, 3} -> {-1, 1, 2, 3, 3}: 2, where a plain median would give 3.
    EXPECT_EQ(velmor::HeadingMedian(north, &n, 5, 3.0f), 2.0f);
}

TEST(VelmorHeading, MeanWaitsForAFullWindowAndHandlesNorth) {
    float buf[velmor::kMeanMax] = {};
    int idx = 0;
    // The mean returns 0 until the window is full. It then averages 350 and 10 across north to 0
    // rather than 180.
    EXPECT_EQ(velmor::HeadingMean(buf, &idx, 2, 350.0f), 0.0f);
    EXPECT_NEAR(velmor::HeadingMean(buf, &idx, 2, 10.0f), 0.0f, 1e-4);  // not 180
    EXPECT_EQ(idx, 1);
    EXPECT_EQ(velmor::HeadingMean(buf, &idx, 2, 20.0f), 15.0f);
    EXPECT_EQ(velmor::HeadingMean(buf, &idx, 2, 350.0f), 5.0f);  // {20, 350}: ties raise the low one
}

TEST(VelmorHeading, SectorCorrection) {
    struct Case {
        float in, out, tol;
    } cases[] = {
        {10.0f, 7.6975f, 1e-4f},   {30.0f, 31.8964f, 1e-4f}, {100.0f, 97.6975f, 1e-4f},
        {22.5f, 22.5f, 1e-4f},     {0.0f, 0.0f, 0.0f},
        // Boundaries stay where they are rather than jumping to north.
        {45.0f, 45.0f, 0.0f},      {90.0f, 90.0f, 0.0f},     {135.0f, 135.0f, 0.0f},
        {270.0f, 270.0f, 0.0f},    {180.0f, 180.000015f, 0.0f},
        {44.99f, 44.9944f, 1e-4f}, {45.01f, 45.0056f, 1e-4f},
        {225.0f, 225.0f, 1e-3f},   {315.0f, 315.0f, 1e-3f},
    };
    for (const Case& c : cases) EXPECT_NEAR(velmor::SectorCorrect(c.in), c.out, c.tol) << c.in;
    // A NaN heading comes back as 0.
    EXPECT_EQ(velmor::SectorCorrect(std::nanf("")), 0.0f);
}

// The cases show the rule. A gap in (0, 30 ms] is converted to seconds; a larger, zero or negative
// gap falls back to 0.02. The difference wraps, so INT64_MIN - INT64_MAX counts as 1 ns and
// INT64_MIN + 2 counts as 3 ns.
TEST(VelmorRules, StepTime) {
    struct Case {
        int64_t now, prev;
        float dt;
    } cases[] = {
        {20000000, 0, 0.02f},          {30000000, 0, 0.03f},  // exactly 30 ms stays
        {30000001, 0, 0.02f},          {10000000, 10000000, 0.02f},
        {5000000, 10000000, 0.02f},    {1000000000005000000LL, 1000000000000000000LL, 0.005f},
        {INT64_MIN, INT64_MAX, static_cast<float>(1e-9)},  // wraps, without undefined behaviour
    };
    for (const Case& c : cases) EXPECT_EQ(velmor::StepSeconds(c.now, c.prev), c.dt) << c.now;
    EXPECT_EQ(velmor::StepSeconds(INT64_MIN + 2, INT64_MAX), static_cast<float>(3e-9));
}

// In these cases axis 0 always comes from w1. When w1's norm is below π/2, w1 is returned
// unchanged. Otherwise exactly one of axes 1 and 2 takes w2's value.
TEST(VelmorRules, RateChoice) {
    struct Case {
        float w1[3], w2[3], out[3];
    } cases[] = {
        {{3, 0.2f, 0.1f}, {2, 0.05f, 0.3f}, {3, 0.05f, 0.1f}},
        {{0.5f, 0.2f, 0.1f}, {2, 0.05f, 0.3f}, {0.5f, 0.2f, 0.1f}},  // w1 below pi/2
        {{0, 2, 2}, {0, 1.5f, 1.5f}, {0, 2, 1.5f}},                 // tie keeps axis 1
        // The norm of w1 is exactly 1.57079637f, the float above the double pi/2.
        {{1.57000041f, 0.05f, 0}, {0, 0.01f, 2}, {1.57000041f, 0.01f, 0}},
    };
    for (const Case& c : cases) {
        float out[3];
        velmor::ChooseRate(c.w1, c.w2, out);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], c.out[i]) << c.w1[0] << " axis " << i;
    }
    const float w1[3] = {1.57000041f, 0.05f, 0};
    // This confirms that the boundary case's norm really rounds to the float just above π/2.
    EXPECT_EQ(norm2(w1, 3), 1.57079637f);
}

TEST(VelmorRules, FilterGainCompensationMatchesFrequencyResponse) {
    std::ifstream in(std::string(VELMOR_TEST_DATA_DIR) + "/freqz.csv");
    // With y = 0.12x + 0.12x' + 0.76y', the zero-frequency gain is 0.24 / 0.24 = 1.
    const float b[2] = {0.12f, 0.12f}, a[2] = {1.0f, -0.76f};
    int rows = 0;
    for (std::string line; std::getline(in, line);) {
        if (line[0] == '#') continue;
        float rate, dt;
        double gain;
        ASSERT_EQ(std::sscanf(line.c_str(), "%f,%f,%lf", &rate, &dt, &gain), 3);
        // Axis 1 has zero rate and must get gain 1. Axis 2 has the negated rate and must match
        // axis 0, so the gain depends only on the rate's magnitude.
        const float w[3] = {rate, 0.0f, -rate};
        float g[3] = {0, 0, 0};
        filterCompensation(g, w, dt, b, a, 2, 2);
        EXPECT_NEAR(g[0], gain, 1e-5 * gain) << rate;
        EXPECT_EQ(g[1], 1.0f);
        EXPECT_EQ(g[2], g[0]);
        ++rows;
    }
    EXPECT_EQ(rows, 4);
}

TEST(VelmorRules, GravityFieldMatrix) {
    // Field (0, 0.5, 0) over gravity (0, 0, 1): the identity; field along x: a quarter turn.
    float m[9];
    const float level[8] = {0, 1, 0, 0, 0, 1, 1, 0};
    GetCn2bAcc(level, m);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Only magnitudes are compared, so either sign of each identity entry passes.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(std::fabs(m[i]), identity[i]) << i;
    const float east[8] = {1, 0, 0, 0, 0, 1, 1, 0};
    GetCn2bAcc(east, m);
    const float quarter[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(m[i] + 0.0f, quarter[i]) << i;
    // Field along gravity: zero second column, first column (-1, -1, 0).
    const float parallel[8] = {0, 0, 1, 0, 0, 1, 1e-4f, 1};
    GetCn2bAcc(parallel, m);
    EXPECT_EQ(m[0], -1.0f);
    EXPECT_EQ(m[3], -1.0f);
    EXPECT_EQ(m[6], 0.0f);
    EXPECT_EQ(m[1], 0.0f);
}

}  // namespace
