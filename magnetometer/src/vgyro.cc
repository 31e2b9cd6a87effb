// Virtual gyroscope: angular rates derived from the calibrated field and gravity.
#include "vgyro.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "fpmath.h"
#include "log_texts.h"
#include "velmormag.h"

namespace velmor {
namespace {

float fGyroOut[3];
float fPrevQuat[4] = {1.0f, 0.0f, 0.0f, 0.0f};
float fPrevDeltaT = 0.01f;
int iGyroLogLevel;
int iCreateBufferFlag = 1;
int iNanRestart;
int iRotationMode;
int iMovingCount, iStillCount;
float fRotAngle[3];
float fPrevAxis[3];
int iAxisHoldCount;
int iFirstAxis = 1;
int32_t iRandState = 1;
int iRandSeeded;

// Low-pass with unit gain at zero frequency: (0.12 + 0.12) / (1 - 0.76) = 1.
const float fLpfB[2] = {0.12f, 0.12f};
const float fLpfA[2] = {1.0f, -0.76f};
// Rate low-pass, also unit gain at zero frequency: 0.4904 / 0.4904 = 1.
const float kRateLpfB[2] = {0.2452f, 0.2452f};
const float kRateLpfA[2] = {1.0f, -0.5096f};
// Rate reported while a zero acceleration vector is being recovered from.
const float kStartupRate[3] = {1.5e-4f, 2.5e-4f, 8e-5f};
constexpr float kStillNoiseScale = 200.0f;
// Two degrees in radians, the accumulated turn deviceRotationMode treats as a rotation.
constexpr float kTwoDegrees = 0.034906585f;

}  // namespace

int StartAccErrFlag;
int StartAccErrCount;

namespace {

// The unsigned compare admits only levels 0 and 1, not negative ones.
bool LogLevelAtMost1() { return static_cast<unsigned>(iGyroLogLevel) <= 1u; }

float AngleBetween(const float u[3], const float v[3]) {
    return Acos((dot(u, v, 3) / norm2(u, 3)) / norm2(v, 3));
}

}  // namespace

// d is w1's dominant axis; when both rates exceed π/2 rad/s, each other component takes whichever
// estimate is smaller in magnitude, e.g. w1 {2, 0.5, 0.1} and w2 {1.9, 0.3, 0.4} give {2, 0.3,
// 0.1}.
void ChooseRate(const float w1[3], const float w2[3], float out[3]) {
    int d = 0;
    if (std::fabs(w1[1]) > std::fabs(w1[0])) d = 1;
    if (std::fabs(w1[2]) > std::fabs(w1[d])) d = 2;
    const double halfPi = kPiD / 2.0;
    if (static_cast<double>(norm2(w1, 3)) > halfPi && static_cast<double>(norm2(w2, 3)) > halfPi) {
        for (int i = 0; i < 3; ++i)
            out[i] = (i != d && std::fabs(w2[i]) < std::fabs(w1[i])) ? w2[i] : w1[i];
    } else {
        std::memcpy(out, w1, 3 * sizeof(float));
    }
}

}  // namespace velmor

using namespace velmor;

extern "C" {

// up is acc normalised, east is mag × acc normalised, and north = up × east; m stores them as
// columns, m[3i + j]; a near-zero acc or cross leaves that vector zero.
void getCn2bMagAcc(const float mag[3], const float acc[3], float m[9]) {
    float up[3] = {0.0f, 0.0f, 0.0f};
    float east[3] = {0.0f, 0.0f, 0.0f};
    vecNormalize(acc, up, 3);
    float c[3];
    cross(mag, acc, c);
    vecNormalize(c, east, 3);
    float north[3];
    cross(up, east, north);
    for (int i = 0; i < 3; ++i) {
        m[3 * i + 0] = east[i];
        m[3 * i + 1] = north[i];
        m[3 * i + 2] = up[i];
    }
}

// d1 and d2 are the last two field changes; their plane's normal is the turn axis, and the angle
// between them decides whether that axis is usable.
void getWMag(const DataBuffer* buffer, float dt, float out[3]) {
    float m0[3], m1[3], m2[3];
    bfGet(buffer, m0, 0);
    bfGet(buffer, m1, 1);
    bfGet(buffer, m2, 2);
    float d1[3], d2[3];
    for (int i = 0; i < 3; ++i) {
        d1[i] = m0[i] - m1[i];
        d2[i] = m1[i] - m2[i];
    }
    float theta = AngleBetween(d1, d2);
    float axis[3];
    // Below 5 degrees the axis is kept from the last call and theta stays the angle between the
    // differences; fPrevAxis starts zero, so such a first call gives a zero rate.
    if (static_cast<double>(theta) < 0.08726646259971647) {
        // Too small a turn to find an axis: keep the last one.
        std::memcpy(axis, fPrevAxis, sizeof axis);
    } else {
        float c[3];
        cross(d1, d2, c);
        // If the cross product is negligible vecNormalize leaves axis as the raw cross product.
        std::memcpy(axis, c, sizeof axis);
        vecNormalize(c, axis, 3);
        if (iFirstAxis == 0) {
            const float phi = AngleBetween(axis, fPrevAxis);
            // An axis jumping more than 30 degrees is replaced by the last one at most five times
            // in a row; the sixth jump is accepted and the count resets.
            if (static_cast<double>(phi) > 0.5235987755982988 && iAxisHoldCount <= 4) {
                std::memcpy(axis, fPrevAxis, sizeof axis);
                ++iAxisHoldCount;
            } else {
                iAxisHoldCount = 0;
            }
        }
        // Removing the axis component from both samples leaves their projections on the turn
        // plane, whose angle is the turn about the axis.
        const float e = dot(axis, m1, 3);
        for (int i = 0; i < 3; ++i) {
            m1[i] = m1[i] - e * axis[i];
            m0[i] = m0[i] - e * axis[i];
        }
        theta = AngleBetween(m0, m1);
    }
    for (int i = 0; i < 3; ++i) out[i] = (theta * axis[i]) / dt;
    std::memcpy(fPrevAxis, axis, sizeof axis);
    iFirstAxis = 0;
}

int deviceRotationMode(const float w[3], float dt, int reset) {
    // Every decision starts the counts and the integrated angle afresh.
    auto restartCounts = [] {
        iMovingCount = 0;
        iStillCount = 0;
        std::memset(fRotAngle, 0, sizeof fRotAngle);
    };
    if (reset) {
        restartCounts();
        iRotationMode = 0;
    }
    bool turned = false;
    for (int i = 0; i < 3; ++i) {
        // Each component integrates rate × dt; any total reaching ±2 degrees counts as a turn.
        fRotAngle[i] = fRotAngle[i] + w[i] * dt;
        turned = turned || fRotAngle[i] >= kTwoDegrees || fRotAngle[i] <= -kTwoDegrees;
    }
    if (turned) {
        restartCounts();
        // Only a turn from the still mode returns at once; a turn while already rotating only
        // restarts the counts.
        if (iRotationMode == 0) {
            iRotationMode = 1;
            return 1;
        }
    }
    bool fast = false;
    for (int i = 0; i < 3; ++i) fast = fast || static_cast<double>(std::fabs(w[i])) > 0.1;
    if (fast) {
        iStillCount = 0;
        // Ten consecutive calls with some component above 0.1 rad/s select mode 1; twenty
        // consecutive calls with none select mode 0.
        if (++iMovingCount >= 10) {
            restartCounts();
            iRotationMode = 1;
        }
    } else {
        iMovingCount = 0;
        if (++iStillCount >= 20) {
            restartCounts();
            iRotationMode = 0;
        }
    }
    return iRotationMode;
}

void filterCompensation(float gain[3], const float w[3], float dt, const float* b, const float* a,
                        int nb, int na) {
    for (int i = 0; i < 3; ++i) {
        const float rate = std::fabs(w[i]);
        // A rate under 1e-7 rad/s keeps gain 1.
        if (static_cast<double>(rate) < 1e-7) {
            gain[i] = 1.0f;
            continue;
        }
        // The rate mapped onto the filter's normalised frequency.
        const float phi = static_cast<float>(static_cast<double>(rate * dt) / kPiD);
        // Evaluates the filter response Σ b[k]·z⁻ᵏ / Σ a[k]·z⁻ᵏ on the unit circle; the gain is
        // its inverse magnitude, 1 at zero rate for the unit-gain filters here.
        const float z[2] = {Cos(phi), Sin(phi)};
        float zi[2];
        ComplexInv(z, zi);
        float num[2] = {b[0], 0.0f};
        float den[2] = {a[0], 0.0f};
        float term[2];
        for (int k = 1; k < nb; ++k) {
            ComplexExp(zi, k, term);
            ComplexMultiplyReal(term, b[k], term);
            ComplexAdd(num, term, num);
        }
        for (int k = 1; k < na; ++k) {
            ComplexExp(zi, k, term);
            ComplexMultiplyReal(term, a[k], term);
            ComplexAdd(den, term, den);
        }
        float response[2];
        ComplexDivide(num, den, response);
        gain[i] = 1.0f / ComplexAbs(response);
    }
}

float myRand(int seed, int reseed) {
    // Minimal-standard Lehmer generator (48271, 2^31 - 1) by Schrage's method.
    if (reseed) iRandSeeded = 0;
    if (iRandSeeded == 0) {
        int s = seed;
        // Negative seeds are moved up by the modulus and a zero seed becomes 1, since the
        // generator would stay at zero.
        if (s < 0) s += 2147483647;
        iRandState = s != 0 ? s : 1;
        iRandSeeded = 1;
    }
    // Schrage's split, 2147483647 = 48271 × 44488 + 3399, keeps the product within 32 bits.
    iRandState = 48271 * (iRandState % 44488) - 3399 * (iRandState / 44488);
    if (iRandState <= 0) iRandState += 2147483647;
    const float x = static_cast<float>(static_cast<double>(iRandState) * (1.0 / 2147483648.0));
    // Maps the state to (-1, 1).
    return static_cast<float>(2.0 * static_cast<double>(x) - 1.0);
}

void CalcVelmorGyro(const float mag[3], const float acc[3], float dt, int restart, int level) {
    iGyroLogLevel = level;
    // A zero or negative step reuses the previous one, 0.01 s before any call.
    if (static_cast<double>(dt) < 1e-7) {
        dt = fPrevDeltaT;
        if (LogLevelAtMost1()) VELMOR_LOGE(TXT_VG_TSIF, dt);
    }
    if (static_cast<double>(norm2(acc, 3)) < 1e-7) {
        StartAccErrFlag = 1;
        if (LogLevelAtMost1()) VELMOR_LOGE(TXT_VG_ACCERR_FLAG, 1);
    }
    if (StartAccErrFlag == 1) {
        // Held at the top: a second zero-vector episode counts on from 12 for the life
        // of the process, and a wrapped count would bring the substitute back.
        if (StartAccErrCount < INT_MAX) ++StartAccErrCount;
        if (LogLevelAtMost1()) VELMOR_LOGE(TXT_VG_ACCERR_COUNT, StartAccErrCount);
    }
    if (iGyroLogLevel == 1)
        VELMOR_LOGE(TXT_VG_INPUT, mag[0], mag[1], mag[2], acc[0], acc[1], acc[2], dt);

    // The first call sets the buffers up; a caller's restart or a NaN met by the last
    // call starts them (and the rotation detector) afresh.
    int reset = restart;
    // Every reset clears the buffers, drops the first rate estimate and restarts the rotation
    // detector.
    if (iNanRestart == 1) {
        iNanRestart = 0;
        reset = 1;
    }
    if (iCreateBufferFlag) {
        CreateDataBuffer();
        iCreateBufferFlag = 0;
        reset = 1;
    } else if (reset) {
        ClearDataBuffer();
    }

    // Median of 3, low-pass, mean of 3 on both inputs.
    bfPut(&bfMagRaw, mag);
    bfPut(&bfAccRaw, acc);
    // Median of 3, low-pass and mean of 3 in that order; each stage puts one sample per call, so
    // the chains stay in step.
    medFilter(&bfMagRaw, &bfMagMed, 3);
    medFilter(&bfAccRaw, &bfAccMed, 3);
    LPF(&bfMagMed, &bfMagLPF, fLpfB, fLpfA, 2, 2);
    LPF(&bfAccMed, &bfAccLPF, fLpfB, fLpfA, 2, 2);
    meanFilter(&bfMagLPF, &bfMagMean, 3);
    meanFilter(&bfAccLPF, &bfAccMean, 3);
    float F[3], G[3];
    bfGet(&bfMagMean, F, 0);
    bfGet(&bfAccMean, G, 0);

    float M[9];
    getCn2bMagAcc(F, G, M);
    float q[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    dcm2Quat(M, q);

    // First estimate: the change of orientation since the previous call.
    float w1[3] = {0.0f, 0.0f, 0.0f};
    float conj[4], dq[4];
    quatConj(fPrevQuat, conj);
    // dq = conj(prev) ⊗ q is the turn since the last call; normalising keeps its scalar part
    // non-negative, so h lies in [0, π/2] and the full angle 2h in [0, π].
    quatMultiply(conj, q, dq);
    quatNormalize(dq, dq);
    const float h = Acos(dq[0]);
    const float s = Sin(h);
    // A near-zero sin h leaves w1 zero rather than dividing by it; a reset call has no valid
    // previous quaternion.
    if (!(static_cast<double>(s) < 1e-5) && !reset) {
        const float k = (h + h) / dt;
        for (int i = 0; i < 3; ++i) w1[i] = k * (dq[1 + i] / s);
    }

    // Second estimate from three successive smoothed field samples.
    float w2[3] = {0.0f, 0.0f, 0.0f};
    // Three smoothed samples must exist, or getWMag would read zero vectors.
    if (bfMagMean.count > 2) getWMag(&bfMagMean, dt, w2);

    float w[3];
    ChooseRate(w1, w2, w);

    // The flagged call with count 1 through count 9 reports kStartupRate; the call reaching 10
    // ends the episode and sets the count to 12.
    if (StartAccErrCount <= 9 && StartAccErrFlag == 1) {
        if (LogLevelAtMost1()) VELMOR_LOGE(TXT_VG_SUBST);
        std::memcpy(w, kStartupRate, sizeof w);
    }
    if (StartAccErrCount == 10) {
        if (LogLevelAtMost1()) VELMOR_LOGE(TXT_VG_ACCERR_END, StartAccErrCount, StartAccErrFlag);
        StartAccErrCount = 12;
        StartAccErrFlag = 0;
    }

    const int mode = deviceRotationMode(w, dt, reset);

    bfPut(&bfWRaw, w);
    LPF(&bfWRaw, &bfWFilter, kRateLpfB, kRateLpfA, 2, 2);
    bfGet(&bfWFilter, w, 0);

    // A NaN left in the filter chains would stay there for good, in either mode: the
    // next call restarts them.
    if (std::isnan(w[0]) || std::isnan(w[1]) || std::isnan(w[2])) iNanRestart = 1;

    if (mode == 1) {
        // Compensation runs only for steps of 5 to 30 ms and only when every gain stays at or
        // under 1.05, so a large correction never scales the output.
        if (static_cast<double>(dt) >= 0.005 && static_cast<double>(dt) <= 0.03) {
            float gain[3] = {1.0f, 1.0f, 1.0f};
            filterCompensation(gain, w, dt, fLpfB, fLpfA, 2, 2);
            if (static_cast<double>(gain[0]) <= 1.05 && static_cast<double>(gain[1]) <= 1.05 &&
                static_cast<double>(gain[2]) <= 1.05) {
                for (int i = 0; i < 3; ++i) w[i] = w[i] * gain[i];
            }
        }
        std::memcpy(fGyroOut, w, sizeof w);
        if (iGyroLogLevel == 1) VELMOR_LOGE(TXT_VG_MOVING, w[0], w[1], w[2]);
    } else {
        // A still device reports small noise rather than zero.
        fGyroOut[0] = myRand(1, 0) / kStillNoiseScale;
        fGyroOut[1] = myRand(1, 0) / kStillNoiseScale;
        fGyroOut[2] = myRand(1, 0) / kStillNoiseScale;
    }

    // Saved for the next call's orientation change, also after a reset.
    std::memcpy(fPrevQuat, q, sizeof q);
    fPrevDeltaT = dt;
    if (iGyroLogLevel == 1) VELMOR_LOGE(TXT_VG_OUTPUT, fGyroOut[0], fGyroOut[1], fGyroOut[2], dt);
}

void GetCalGyr(float out[3]) { std::memcpy(out, fGyroOut, sizeof fGyroOut); }

}  // extern "C"
