// Rotation vector, gravity and linear acceleration from smoothed field and gravity.
#include <cmath>
#include <cstring>

#include "fpmath.h"
#include "log_texts.h"
#include "velmormag.h"

using namespace velmor;

float fGravityAcc[3];
float fLinearAcc[3];
float fOutRov[4];

namespace {

constexpr int kSensorWindow = 30;
constexpr int kMeanWindow = 6;

int iRotVecLogLevel;
// Rings of the latest samples {mag xyz, acc xyz} and of their 30-sample means.
float fSensorWindow[kSensorWindow][6];
int iSensorWindowCount, iSensorWindowNext;
float fMeanWindow[kMeanWindow][6];
int iMeanWindowCount, iMeanWindowNext;
float fSmoothData[6];

// Puts sample into a full ring (replacing the oldest) and writes the ring's mean,
// summed from the newest to the oldest.
void PutAndMean(float (*ring)[6], int size, int* next, const float sample[6], float out[6]) {
    std::memcpy(ring[*next], sample, 6 * sizeof(float));
    const int newest = *next;
    *next = (*next + 1) % size;
    // Six independent sums, each from the newest sample to the oldest.
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f, s4 = 0.0f, s5 = 0.0f;
    for (int age = 0, slot = newest; age < size; ++age, slot = (slot == 0 ? size : slot) - 1) {
        const float* v = ring[slot];
        s0 += v[0];
        s1 += v[1];
        s2 += v[2];
        s3 += v[3];
        s4 += v[4];
        s5 += v[5];
    }
    const float sum[6] = {s0, s1, s2, s3, s4, s5};
    for (int c = 0; c < 6; ++c) out[c] = sum[c] / static_cast<float>(size);
}

void Append(float (*ring)[6], int size, int* next, int* count, const float sample[6]) {
    std::memcpy(ring[*next], sample, 6 * sizeof(float));
    *next = (*next + 1) % size;
    ++*count;
}

// One row of GetCn2bAcc's first column: keeps the row at unit length with the sign
// opposite to sigma.
void UnitRow(float* first, float* a, float* b, float sigma) {
    const float t = *a * *a + *b * *b;
    if (t > 1.0f) {
        const double root = std::sqrt(static_cast<double>(t));
        *a = static_cast<float>(static_cast<double>(*a) / root);
        *b = static_cast<float>(static_cast<double>(*b) / root);
        *first = 0.0f;
    } else {
        const float r = Sqrt(1.0f - t);
        *first = sigma < 0.0f ? r : -r;
    }
}

}  // namespace

extern "C" {

void GetCn2bAcc(const float in[8], float m[9]) {
    const float* f = in;
    const float* g = in + 3;
    const float s = in[6];
    const float c = in[7];
    m[2] = g[0];
    m[5] = g[1];
    m[8] = g[2];
    m[1] = (f[0] - g[0] * c) / s;
    m[4] = (f[1] - g[1] * c) / s;
    m[7] = (f[2] - g[2] * c) / s;
    // Rows 2, 0, 1; each sum of squares is formed in the order of its pair.
    UnitRow(&m[6], &m[7], &m[8], m[2] * m[4] - m[1] * m[5]);
    UnitRow(&m[0], &m[2], &m[1], m[5] * m[7] - m[4] * m[8]);
    UnitRow(&m[3], &m[5], &m[4], m[8] * m[1] - m[7] * m[2]);
}

void CalcVelmorRotVec(const float mag[3], const float acc[3], int level) {
    iRotVecLogLevel = level;
    if (iRotVecLogLevel == 1)
        VELMOR_LOGE(TXT_RV_INPUT, mag[0], mag[1], mag[2], acc[0], acc[1], acc[2]);

    const float current[6] = {mag[0], mag[1], mag[2], acc[0], acc[1], acc[2]};
    std::memcpy(fSmoothData, current, sizeof fSmoothData);
    if (iSensorWindowCount == kSensorWindow) {
        float firstMean[6];
        PutAndMean(fSensorWindow, kSensorWindow, &iSensorWindowNext, current, firstMean);
        std::memcpy(fSmoothData, firstMean, sizeof fSmoothData);
        if (iMeanWindowCount == kMeanWindow)
            PutAndMean(fMeanWindow, kMeanWindow, &iMeanWindowNext, firstMean, fSmoothData);
        else
            Append(fMeanWindow, kMeanWindow, &iMeanWindowNext, &iMeanWindowCount, firstMean);
    } else {
        Append(fSensorWindow, kSensorWindow, &iSensorWindowNext, &iSensorWindowCount, current);
    }

    float f[3], g[3];
    UnitYXZ(fSmoothData, f);
    UnitYXZ(fSmoothData + 3, g);
    float c = DotYXZ(g, f);
    if (c > 1.0f) c = 1.0f;
    if (c < -1.0f) c = -1.0f;
    float s = Sqrt(1.0f - c * c);
    if (s < 1e-4f) s = 1e-4f;

    const float in[8] = {f[0], f[1], f[2], g[0], g[1], g[2], s, c};
    float m[9];
    GetCn2bAcc(in, m);

    fGravityAcc[0] = m[2];
    fGravityAcc[1] = m[5];
    fGravityAcc[2] = m[8];
    for (int i = 0; i < 3; ++i) fLinearAcc[i] = acc[i] - fGravityAcc[i];

    // Quaternion of the transpose (device to east-north-up), scalar part non-negative.
    float w = std::sqrt(std::fabs(m[0] + m[4] + m[8] + 1.0f) * 0.25f);
    float x = std::sqrt(std::fabs(m[0] - m[4] - m[8] + 1.0f) * 0.25f);
    float y = std::sqrt(std::fabs(m[4] - m[0] - m[8] + 1.0f) * 0.25f);
    float z = std::sqrt(std::fabs(-m[0] - m[4] + m[8] + 1.0f) * 0.25f);
    if (m[5] - m[7] < 0.0f) x = -x;
    if (m[6] - m[2] < 0.0f) y = -y;
    if (m[1] - m[3] < 0.0f) z = -z;
    const float n = Sqrt(w * w + x * x + y * y + z * z);
    fOutRov[0] = x / n;
    fOutRov[1] = y / n;
    fOutRov[2] = z / n;
    fOutRov[3] = w / n;

    if (iRotVecLogLevel == 1) VELMOR_LOGE(TXT_RV_OUTPUT, fOutRov[0], fOutRov[1], fOutRov[2], fOutRov[3]);
}

void GetVelmorGravityAcc(float out[3]) {
    std::memcpy(out, fGravityAcc, sizeof fGravityAcc);
    if (iRotVecLogLevel == 1) VELMOR_LOGE(TXT_RV_GRAVITY, out[0], out[1], out[2]);
}

void GetVelmorLinearAcc(float out[3]) {
    std::memcpy(out, fLinearAcc, sizeof fLinearAcc);
    if (iRotVecLogLevel == 1) VELMOR_LOGE(TXT_RV_LINEAR, out[0], out[1], out[2]);
}

void GetCalRov(float out[4]) { std::memcpy(out, fOutRov, sizeof fOutRov); }

}  // extern "C"
