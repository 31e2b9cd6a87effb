// Ring buffers, filters and vector, quaternion and complex helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "velmormag.h"

namespace {

struct Ring {
    float storage[64] = {};
    DataBuffer b{};
    Ring(int channels, int length) { bfNew(&b, storage, channels, length); }
    void put(float x, float y = 0.0f, float z = 0.0f) {
        const float s[3] = {x, y, z};
        bfPut(&b, s);
    }
    // Channel 0 of the sample of the given age, and bfGet's result.
    std::pair<int, float> get(int age) const {
        float out[3] = {-7.0f, -7.0f, -7.0f};
        const int r = bfGet(&b, out, age);
        return {r, out[0]};
    }
};

TEST(VelmorRingBuffer, PutGetWrapAndClear) {
    Ring r(3, 3);
    EXPECT_EQ(r.get(0), std::make_pair(1, 0.0f));  // empty: zeros and 1
    r.put(1.0f);
    EXPECT_EQ(r.get(0), std::make_pair(0, 1.0f));
    EXPECT_EQ(r.get(1), std::make_pair(1, 0.0f));
    r.put(2.0f);
    r.put(3.0f);
    EXPECT_EQ(r.b.head, 2);
    EXPECT_EQ(r.b.count, 3);
    EXPECT_EQ(r.b.full, 0);  // holds `length` samples but has not overwritten one
    r.put(4.0f);
    EXPECT_EQ(r.b.head, 0);
    EXPECT_EQ(r.b.full, 1);
    EXPECT_EQ(r.b.count, 3);
    EXPECT_EQ(r.get(0), std::make_pair(0, 4.0f));
    EXPECT_EQ(r.get(1), std::make_pair(0, 3.0f));
    EXPECT_EQ(r.get(2), std::make_pair(0, 2.0f));
    EXPECT_EQ(r.get(3), std::make_pair(1, 0.0f));  // age == length, even when full
    // Channel-major storage: slot s of channel c at c * length + s.
    r.put(5.0f, 50.0f, 500.0f);
    EXPECT_EQ(r.storage[0 * 3 + 1], 5.0f);
    EXPECT_EQ(r.storage[1 * 3 + 1], 50.0f);
    EXPECT_EQ(r.storage[2 * 3 + 1], 500.0f);
    bfClear(&r.b);
    EXPECT_EQ(r.get(0), std::make_pair(1, 0.0f));  // storage keeps values, reads do not
    EXPECT_EQ(r.storage[1], 5.0f);
}

TEST(VelmorFilters, LowPassPassesThroughUntilHistoryExists) {
    const float b[2] = {0.12f, 0.12f}, a[2] = {1.0f, -0.76f};
    Ring in(3, 3), out(3, 3);
    in.put(2.0f);
    EXPECT_EQ(LPF(&in.b, &out.b, b, a, 2, 2), 0);
    EXPECT_EQ(out.get(0).second, 2.0f);  // one input sample: passed unchanged
    in.put(4.0f);
    EXPECT_EQ(LPF(&in.b, &out.b, b, a, 2, 2), 0);
    const float expected = ((0.0f + 0.12f * 4.0f) + 0.12f * 2.0f - (0.0f + -0.76f * 2.0f)) / 1.0f;
    EXPECT_EQ(out.get(0).second, expected);

    // Output of length 1 works with na = 2, not with na = 3; a short input refuses nb = 3.
    Ring one(3, 1);
    EXPECT_EQ(LPF(&in.b, &one.b, b, a, 2, 2), 0);
    EXPECT_EQ(one.b.count, 1);
    const float a3[3] = {1.0f, 0.1f, 0.1f};
    EXPECT_EQ(LPF(&in.b, &one.b, b, a3, 2, 3), 1);
    EXPECT_EQ(one.b.count, 1);
    Ring shortIn(3, 2);
    const float b3[3] = {0.1f, 0.1f, 0.1f};
    EXPECT_EQ(LPF(&shortIn.b, &out.b, b3, a, 3, 2), 1);
}

TEST(VelmorFilters, MedianAndMeanWindows) {
    Ring in(3, 3), med(3, 3), avg(3, 3);
    in.put(3.0f);
    EXPECT_EQ(medFilter(&in.b, &med.b, 3), 0);
    EXPECT_EQ(med.get(0).second, 3.0f);  // one sample: itself
    in.put(1.0f);
    EXPECT_EQ(medFilter(&in.b, &med.b, 3), 0);
    EXPECT_EQ(med.get(0).second, 2.0f);  // two samples: their average
    // Newest first {2, 1, 3}: median 2, mean in age order.
    Ring in3(3, 3);
    in3.put(3.0f);
    in3.put(1.0f);
    in3.put(2.0f);
    EXPECT_EQ(medFilter(&in3.b, &med.b, 3), 0);
    EXPECT_EQ(med.get(0).second, 2.0f);
    EXPECT_EQ(meanFilter(&in3.b, &avg.b, 3), 0);
    EXPECT_EQ(avg.get(0).second, ((0.0f + 2.0f) + 1.0f + 3.0f) / 3.0f);

    // Refusals write nothing: input shorter than the window, or channel mismatch.
    Ring two(3, 2), mono(1, 3);
    two.put(1.0f);
    const int before = avg.b.count;
    EXPECT_EQ(meanFilter(&two.b, &avg.b, 3), 1);
    EXPECT_EQ(medFilter(&in3.b, &mono.b, 3), 1);
    EXPECT_EQ(avg.b.count, before);
    EXPECT_EQ(mono.b.count, 0);
    // An empty input is refused rather than read.
    Ring empty(3, 3);
    EXPECT_EQ(medFilter(&empty.b, &med.b, 3), 1);
}

TEST(VelmorFilters, SortKeepsNaNInPlaceAndMeanSumsInOrder) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    float v[5] = {3.0f, nan, 2.0f, 1.0f, 0.5f};
    EXPECT_EQ(sort(v, 5), v);
    EXPECT_EQ(v[0], 3.0f);  // nothing crosses the NaN
    EXPECT_TRUE(std::isnan(v[1]));
    EXPECT_EQ(v[2], 0.5f);
    EXPECT_EQ(v[4], 2.0f);
    const float w[3] = {1e8f, 1.0f, -1e8f};
    EXPECT_EQ(mean(w, 3), 0.0f);  // (1e8 + 1) rounds to 1e8 first
}

TEST(VelmorVectors, NormalizeAndQuaternionCases) {
    float out[4] = {9.0f, 9.0f, 9.0f, 9.0f};
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    vecNormalize(zero, out, 3);
    EXPECT_EQ(out[0], 9.0f);  // left unchanged
    const float v[3] = {3.0f, 0.0f, 4.0f};
    vecNormalize(v, out, 3);
    EXPECT_EQ(out[0], 0.6f);
    EXPECT_EQ(out[2], 0.8f);

    const float neg[4] = {-2.0f, 0.0f, 0.0f, 0.0f};
    quatNormalize(neg, out);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 0.0f);

    const float i[4] = {0, 1, 0, 0}, j[4] = {0, 0, 1, 0};
    float k[4];
    quatMultiply(i, j, k);
    EXPECT_EQ(k[3], 1.0f);  // i j = k
    quatConj(k, k);
    EXPECT_EQ(k[3], -1.0f);

    const float u[3] = {1, 0, 0}, w[3] = {0, 1, 0};
    float c[3];
    cross(u, w, c);
    EXPECT_EQ(c[2], 1.0f);
    EXPECT_EQ(norm2(v, 3), 5.0f);
}

TEST(VelmorVectors, DcmToQuaternionBranches) {
    struct Case {
        float m[9];
        float q[4];
    } cases[] = {
        {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 0}},
        {{-1, 0, 0, 0, 1, 0, 0, 0, -1}, {0, 0, 1, 0}},   // trace -1, m11 largest
        {{1, 0, 0, 0, -1, 0, 0, 0, -1}, {0, 1, 0, 0}},   // m00 largest
        {{-1, 0, 0, 0, -1, 0, 0, 0, 1}, {0, 0, 0, 1}},   // m22 largest
    };
    for (const Case& c : cases) {
        float q[4] = {7, 7, 7, 7};
        dcm2Quat(c.m, q);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(q[i], c.q[i]) << "m00=" << c.m[0] << " i=" << i;
    }
    // A quarter turn about z: columns are the navigation axes in body coordinates.
    const float m[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    float q[4];
    dcm2Quat(m, q);
    EXPECT_NEAR(q[0], std::sqrt(0.5), 1e-7);
    EXPECT_NEAR(q[3], std::sqrt(0.5), 1e-7);
}

TEST(VelmorComplex, ArithmeticCases) {
    const float i[2] = {0.0f, 1.0f};
    float out[2];
    ComplexExp(i, 2, out);
    EXPECT_EQ(out[0], -1.0f);
    EXPECT_EQ(out[1], 0.0f);
    for (int n : {0, 1}) {
        ComplexExp(i, n, out);
        EXPECT_EQ(out[0], 0.0f);
        EXPECT_EQ(out[1], 1.0f);
    }
    const float z[2] = {3.0f, 4.0f}, w[2] = {1.0f, -2.0f};
    EXPECT_EQ(ComplexAbs(z), 5.0f);
    ComplexDivide(z, w, out);  // (3 + 4i) / (1 - 2i) = -1 + 2i
    EXPECT_EQ(out[0], -1.0f);
    EXPECT_EQ(out[1], 2.0f);
    ComplexMultiply(z, w, out);
    EXPECT_EQ(out[0], 11.0f);
    EXPECT_EQ(out[1], -2.0f);
    float a[2] = {3.0f, 4.0f};
    ComplexInv(a, a);  // in place
    EXPECT_FLOAT_EQ(a[0], 0.12f);
    EXPECT_FLOAT_EQ(a[1], -0.16f);
    ComplexSub(z, w, out);
    EXPECT_EQ(out[1], 6.0f);
    ComplexConj(z, out);
    EXPECT_EQ(out[1], -4.0f);
    const float zero[2] = {0.0f, 0.0f};
    ComplexInv(zero, out);  // not guarded: IEEE results pass through
    EXPECT_TRUE(std::isnan(out[0]));
}

}  // namespace
