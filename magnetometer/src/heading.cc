// Azimuth smoothing kernels.
#include "heading.h"

#include <cmath>
#include <cstring>

#include "fpmath.h"
#include "state.h"

namespace velmor {

void BubbleSort(float* values, int n) {
    // Passes stop early once one makes no exchange. An n of 0 or 1 leaves the values as they are.
    for (int pass = 0; pass < n - 1; ++pass) {
        bool exchanged = false;
        for (int k = 0; k < n - 1 - pass; ++k) {
            if (values[k] > values[k + 1]) {
                const float t = values[k];
                values[k] = values[k + 1];
                values[k + 1] = t;
                exchanged = true;
            }
        }
        if (!exchanged) break;
    }
}

float Wrap360(float v) {
    // Only one correction is made each way, so -10 becomes 350 and 365 becomes 5, but 730 stays
    // outside the range.
    if (v < 0.0f) v += 360.0f;
    if (v >= 360.0f) v -= 360.0f;
    return v;
}

float HeadingMedian(float* buf, int* idx, int n, float h) {
    buf[*idx] = h;
    ++*idx;
    // Before the window is full, the median is taken over all n places, including places not
    // written yet. Once full, the oldest value is shifted out. For example, with n = 3, [10, 20,
    // 30] becomes [20, 30, 30], and the next h = 40 lands in the last place, giving [20, 30, 40].
    if (*idx >= n) {
        // Full: drop the oldest; the newest value stays in the last place as well.
        *idx = n - 1;
        for (int k = 0; k < n - 1; ++k) buf[k] = buf[k + 1];
    }
    float sorted[kMedianMax];
    std::memcpy(sorted, buf, static_cast<size_t>(n) * sizeof(float));
    BubbleSort(sorted, n);
    // A spread of 300 or more means the window straddles north. For example, [5, 10, 355] becomes
    // [-5, 5, 10], and the median is 5. The negated test also sends NaN values down this path.
    if (!(sorted[n - 1] - sorted[0] < 300.0f)) {
        // Headings on both sides of north: bring the high ones below zero.
        for (int k = 0; k < n; ++k)
            if (sorted[k] > 300.0f) sorted[k] -= 360.0f;
        BubbleSort(sorted, n);
    }
    // For an even n, the lower of the two middle values is taken.
    return Wrap360(sorted[(n - 1) / 2]);
}

float HeadingMean(float* buf, int* idx, int m, float med) {
    buf[*idx] = med;
    ++*idx;
    // Until m values have arrived, the caller gets 0, and SectorCorrect then returns 0 as well.
    if (*idx < m) return 0.0f;

    float values[kMeanMax];
    std::memcpy(values, buf, static_cast<size_t>(m) * sizeof(float));
    int low = 0, high = 0;
    for (int k = 0; k < m; ++k) {
        if (values[k] < 60.0f) ++low;
        if (values[k] > 300.0f) ++high;
    }
    // Only when values lie on both sides of north does the larger group decide the side. For
    // example, [350, 355, 10] gives low = 1 and high = 2, so 10 becomes 370, the mean is 358.33,
    // and it stays in range.
    if (low != 0 && high != 0) {
        for (int k = 0; k < m; ++k) {
            if (low > high) {
                if (values[k] > 300.0f) values[k] -= 360.0f;
            } else {
                if (values[k] < 60.0f) values[k] += 360.0f;
            }
        }
    }
    float sum = 0.0f;
    for (int k = 0; k < m; ++k) sum += values[k];
    const float mean = sum / static_cast<float>(m);
    *idx = m - 1;
    // The oldest value is dropped only after the mean is taken, and *idx stays on the last place
    // from then on.
    for (int k = 0; k < m - 1; ++k) buf[k] = buf[k + 1];
    return Wrap360(mean);
}

float SectorCorrect(float meanDeg) {
    const float psi = meanDeg * kPiF / 180.0f;
    for (int i = 0; i < 8; ++i) {
        const float lo = static_cast<float>(i) * kPiF * 0.25f;
        const float hi = static_cast<float>(i + 1) * kPiF * 0.25f;
        // The lower boundary belongs to its sector, so a boundary maps to itself.
        if (!(lo <= psi && psi < hi)) continue;
        const float c1 = Cos(lo), s1 = Sin(lo);
        const float c2 = Cos(hi), s2 = Sin(hi);
        const float cp = Cos(psi), sp = Sin(psi);
        // den is the squared length of the chord between the sector's two boundary points on the
        // unit circle. For 45 degrees it is about 2 - 2cos45 = 0.586, so the guard only matters
        // when the two points nearly coincide.
        float den = (c1 * c1 - 2.0f * c1 * c2) + c2 * c2 + s1 * s1 - 2.0f * s1 * s2 + s2 * s2;
        if (std::fabs(den) < 1e-7f) den = den < 0.0f ? -1e-7f : 1e-7f;
        // t projects the heading's point on the unit circle onto the chord, and (fx, fy) is the
        // foot of that projection. q lies past the foot, on the far side from the heading point,
        // at twice that distance, and the returned angle is the angle of q.
        const float t = ((cp - c1) * (c2 - c1) + (sp - s1) * (s2 - s1)) / den;
        const float fx = c1 + t * (c2 - c1);
        const float fy = s1 + t * (s2 - s1);
        const float qx = fx + 2.0f * (fx - cp);
        const float qy = fy + 2.0f * (fy - sp);
        const float az = static_cast<float>(
            std::atan2(static_cast<double>(qy), static_cast<double>(qx)) * 180.0 / kPiFWide);
        return Wrap360(az);
    }
    return 0.0f;  // NaN
}

}  // namespace velmor
