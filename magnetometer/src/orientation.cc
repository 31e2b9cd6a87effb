// Orientation: a device matrix from one accelerometer and one calibrated magnetometer
// sample, then a tilt-compensated, smoothed azimuth with pitch and roll.
#include <cmath>
#include <cstring>

#include "fpmath.h"
#include "heading.h"
#include "state.h"
#include "velmormag.h"

namespace velmor {
namespace {

// Azimuth smoothing state.
float dHeadXIn[2], dHeadXOut[2], dHeadYIn[2], dHeadYOut[2];
// While this is zero, the next CalcOrientation seeds the heading filter instead of filtering.
int iHeadFilterInit;
float dHeadingMedBuf[kMedianMax];
int iHeadingMedIdx;
float dHeadingMeanBuf[kMeanMax];
int iHeadingMeanIdx;
// The held azimuth starts at 0 and moves only in steps of at least one degree.
float dAzimuthHeld;

}  // namespace

// The matrix that GetCalOri last stored in dOriMatrix is read here, and the result goes to
// dOrientation. This must run after that matrix is written, and it runs on a matrix left unchanged
// when GetCalOri skips the update.
void CalcOrientation() {
    const float* D = dOriMatrix;

    // Tilt: the angle and axis that turn the matrix's third row onto z.
    float theta = 0.0f, ux = 0.0f, uy = 0.0f;
    // q is the squared horizontal length of the third row. Below 1e-7, theta and the axis stay
    // zero, so the second row is used with no tilt removed.
    const float q = D[7] * D[7] + D[6] * D[6];
    if (!(q < 1e-7f)) {
        const double root = std::sqrt(static_cast<double>(q));
        ux = static_cast<float>(static_cast<double>(D[7]) / root);
        uy = static_cast<float>(-static_cast<double>(D[6]) / root);
        // acos gives an angle in [0, pi]. The test below turns the third row by that angle, and if
        // its z part comes out negative, the supplementary angle is used instead.
        theta = Acos(D[8]);
        const double st = std::sin(static_cast<double>(theta));
        const double ct = std::cos(static_cast<double>(theta));
        const float test = static_cast<float>(D[6] * (-uy * st) + (D[7] * ux) * st + D[8] * ct);
        if (test < 0.0f) theta = kPiF - theta;
    }

    // Second row turned about (ux, uy, 0) by theta; its horizontal part is the heading.
    const double c = std::cos(static_cast<double>(theta));
    const double s = std::sin(static_cast<double>(theta));
    // These are the x and y rows of the rotation about the axis (ux, uy, 0) by theta, worked in
    // double because c and s are double.
    float X = static_cast<float>(D[4] * ux * uy * (1.0 - c) + D[3] * (c + ux * ux * (1.0 - c)) +
                                 D[5] * uy * s);
    float Y = static_cast<float>(D[4] * (c + uy * uy * (1.0 - c)) + D[3] * ux * uy * (1.0 - c) -
                                 D[5] * ux * s);

    if (iHeadFilterInit == 0) {
        iHeadFilterInit = 1;
        // Seeding both the input and output history with the first X and Y starts the filter at
        // rest, instead of rising from zero.
        dHeadXIn[0] = dHeadXOut[0] = X;
        dHeadYIn[0] = dHeadYOut[0] = Y;
    } else {
        dHeadXIn[1] = X;
        dHeadYIn[1] = Y;
        LPF1(dHeadXIn, dHeadXOut);
        LPF1(dHeadYIn, dHeadYOut);
        dHeadXIn[0] = dHeadXIn[1];
        dHeadXOut[0] = dHeadXOut[1];
        dHeadYIn[0] = dHeadYIn[1];
        dHeadYOut[0] = dHeadYOut[1];
        X = dHeadXOut[1];
        Y = dHeadYOut[1];
    }

    // The heading is measured from Y toward X: X = 1, Y = 0 gives 90, and X = 0, Y = -1 gives 180.
    // Wrap360 moves the negative half of the atan2 range up.
    const float h = Wrap360(Atan2(X, Y) * 180.0f / kPiF);

    const float med = HeadingMedian(dHeadingMedBuf, &iHeadingMedIdx, iHeadingMedianLen, h);
    const float meanHeading = HeadingMean(dHeadingMeanBuf, &iHeadingMeanIdx, iHeadingMeanLen, med);
    const float azimuth = SectorCorrect(meanHeading);
    // For example, with 100 held, 100.6 is ignored and 101.2 replaces it. Across north, 359.5
    // against 0.2 differs by 359.3, so the value is replaced.
    if (std::fabs(azimuth - dAzimuthHeld) >= 1.0f) dAzimuthHeld = azimuth;

    // When D[8] is negative, the pitch is carried beyond plus or minus 90 degrees: an arcsine of
    // 30 gives 150, and -30 gives -150.
    float pitch = -(Asin(D[5]) * 180.0f) / kPiF;
    if (pitch > 0.0f && D[8] < 0.0f)
        pitch = 180.0f - pitch;
    else if (pitch < 0.0f && D[8] < 0.0f)
        pitch = -180.0f - pitch;
    const float roll = Asin(D[2]) * 180.0f / kPiF;

    dOrientation[0] = dAzimuthHeld;
    dOrientation[1] = pitch;
    dOrientation[2] = roll;
}

}  // namespace velmor

using namespace velmor;

extern "C" {

int LPF1(const float in[2], float out[2]) {
    // Both input taps are 0.045035005 and the feedback is 0.90993. The DC gain is 0.09007001 /
    // 0.09007, about 1, so a steady X or Y passes through unchanged.
    out[1] = 0.045035005f * in[0] + 0.045035005f * in[1] - (-0.90993f) * out[0];
    return 0;
}

int GetCalOri(float out[3]) {
    // Sample nine steps older than the newest once the windows are full.
    float a[3], m[3];
    // The older window row is used only once iWindowCount reaches kWindowRows. Until then the
    // current accelerometer sample and calibrated field are used.
    if (iWindowCount < kWindowRows) {
        std::memcpy(a, dAccCurrent, sizeof a);
        std::memcpy(m, dCalMagdata, sizeof m);
    } else {
        for (int i = 0; i < 3; ++i) {
            a[i] = dAccWindow[20][i];
            m[i] = dMagWindow[20][i] - dSphereOffset[i];
        }
    }
    // When all three variances are exactly zero, gravity is taken as straight along z.
    if (dAccVariance[0] == 0.0f && dAccVariance[1] == 0.0f && dAccVariance[2] == 0.0f) {
        a[0] = 0.0f;
        a[1] = 0.0f;
        a[2] = 1.0f;
    }

    float mm[3], ma[3];
    CalcWindowMean(dMagWindow, mm);
    CalcWindowMean(dAccWindow, ma);
    float u[3];
    // The angle is taken between the window means, the field with the offset removed and the
    // acceleration, not between the single samples used for the matrix.
    for (int i = 0; i < 3; ++i) u[i] = mm[i] - dSphereOffset[i];
    float uh[3], v[3];
    UnitYXZ(u, uh);
    UnitYXZ(ma, v);

    dMagAccCos = DotYXZ(uh, v);
    // Rounding can push the cosine just past plus or minus 1. Clamping keeps Sqrt from getting a
    // negative argument.
    if (dMagAccCos > 1.0f) {
        dMagAccCos = 1.0f;
        dMagAccSin = 0.0f;
    } else if (dMagAccCos < -1.0f) {
        dMagAccCos = -1.0f;
        dMagAccSin = 0.0f;
    } else {
        dMagAccSin = Sqrt(1.0f - dMagAccCos * dMagAccCos);
    }

    // These values are updated only at accuracy 3 and only while every axis is still. For example,
    // a radius of 50 and a cosine of -0.5 give a horizontal field of 43.3, a vertical field of 25,
    // and an inclination of 30 degrees.
    if (iMagAccuracy == 3 && dAccVariance[0] < dAccVarStill && dAccVariance[1] < dAccVarStill &&
        dAccVariance[2] < dAccVarStill) {
        dHorizontalField = std::fabs(dSphereRadius * dMagAccSin);
        dVerticalField = std::fabs(dMagAccCos * dSphereRadius);
        dInclination = static_cast<float>(std::asin(-static_cast<double>(dMagAccCos)) * 180.0 / kPiFWide);
    }

    // When the field is nearly parallel to gravity, the division by the sine is skipped, and
    // dOriMatrix keeps its previous contents.
    if (dMagAccSin >= 1e-7f) {
        float ah[3], mh[3];
        UnitYXZ(a, ah);
        UnitYXZ(m, mh);
        const float cr[3] = {ah[1] * mh[2] - ah[2] * mh[1], ah[2] * mh[0] - ah[0] * mh[2],
                             ah[0] * mh[1] - ah[1] * mh[0]};
        float ch[3];
        UnitYXZ(cr, ch);
        const float cs = dMagAccCos, sn = dMagAccSin;
        // R * B gives three rows: minus the cross product, the field with its gravity part removed
        // divided by the sine, and the gravity direction.
        const float R[3][3] = {{0.0f, 0.0f, -1.0f}, {-cs / sn, 1.0f / sn, 0.0f}, {1.0f, 0.0f, 0.0f}};
        const float* B[3] = {ah, mh, ch};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                float sum = 0.0f;
                for (int k = 0; k < 3; ++k) sum += R[i][k] * B[k][j];
                // Element (i, j) of R * B goes to dOriMatrix[3j + i], so each stored row j is
                // column j of R * B.
                dOriMatrix[3 * j + i] = sum;  // transpose of R * B
            }
        }
    }

    CalcOrientation();
    std::memcpy(out, dOrientation, sizeof dOrientation);
    return 1;
}

}  // extern "C"
