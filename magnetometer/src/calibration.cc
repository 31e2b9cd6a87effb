// Hard-iron calibration: soft-iron correction, sample windows, stuck-sensor and
// watchdog tests, and the collection of well-spread samples for the sphere fit.
#include <cstring>

#include "log_texts.h"
#include "spherefit.h"
#include "state.h"
#include "velmormag.h"

namespace velmor {

// Per-axis mean of the window: each column is summed from row 0 and divided by 30.
void CalcWindowMean(const float window[kWindowRows][3], float out[3]) {
    // Per column, summed from row 0.
    float sx = 0.0f, sy = 0.0f, sz = 0.0f;
    for (int r = 0; r < kWindowRows; ++r) {
        sx += window[r][0];
        sy += window[r][1];
        sz += window[r][2];
    }
    out[0] = sx / 30.0f;
    out[1] = sy / 30.0f;
    out[2] = sz / 30.0f;
}

// Population variance per axis, taken around the mean from CalcWindowMean: squared deviations are
// summed and divided by 30.
void CalcWindowVariance(const float window[kWindowRows][3], float out[3]) {
    float m[3];
    CalcWindowMean(window, m);
    float sx = 0.0f, sy = 0.0f, sz = 0.0f;
    for (int r = 0; r < kWindowRows; ++r) {
        const float dx = window[r][0] - m[0];
        const float dy = window[r][1] - m[1];
        const float dz = window[r][2] - m[2];
        sx += dx * dx;
        sy += dy * dy;
        sz += dz * dz;
    }
    out[0] = sx / 30.0f;
    out[1] = sy / 30.0f;
    out[2] = sz / 30.0f;
}

// Keeps the current offset and radius, so that RestoreCalPara can return to them after a far
// sample or a rejected fit.
void BackupCalPara() {
    std::memcpy(dSphereOffsetBak, dSphereOffset, sizeof dSphereOffset);
    dSphereRadiusBak = dSphereRadius;
}

void RestoreCalPara() {
    std::memcpy(dSphereOffset, dSphereOffsetBak, sizeof dSphereOffset);
    dSphereRadius = dSphereRadiusBak;
}

namespace {

void Copy3(float dst[3], const float src[3]) { std::memcpy(dst, src, 3 * sizeof(float)); }

// Accepts an accepted full fit: install, save, back up.
void InstallFullCalibration(const SphereFitResult& r) {
    // The order matters: install, raise the flag that GetCalPara reports once, save from the
    // installed values, and back up last so that later restores return to this fit.
    Copy3(dSphereOffset, r.offset);
    dSphereRadius = r.radius;
    iCaliSavedFlag = 1;
    iMagAccuracy = 3;
    SaveMagSensorPara(dSphereOffset, &dSphereRadius);
    BackupCalPara();
}

// Scans the buffer for the sample; returns the index where the scan stopped. A sample
// closer than `spacing` to a stored one stops the scan; one farther than dMaxSpacing
// stops it and empties the buffer (and runs onFar).
template <typename OnSmall, typename OnFar>
int ScanBuffer(const float sample[3], float spacing, OnSmall onSmall, OnFar onFar) {
    // Callers read a return equal to iCalBufferCount as a new sample. A far hit at index 0 resets
    // the count to 0 and returns 0, so the sample is still stored and becomes the only one. A far
    // hit at a later index returns a value above 0, so the sample is dropped.
    int i = 0;
    for (; i < iCalBufferCount; ++i) {
        const float d = vecDistance(dCalBuffer[i], sample);
        if (d < spacing) {
            onSmall(d);
            break;
        }
        if (d > dMaxSpacing) {
            iCalBufferCount = 0;
            onFar(d);
            break;
        }
    }
    return i;
}

// Stores the corrected sample at place i, the last one; logs it with fmt unless null.
void Store(int i, const char* fmt) {
    // Callers pass i equal to iCalBufferCount, so this appends the sample; after a far hit at
    // index 0 it starts the buffer anew.
    Copy3(dCalBuffer[i], dMagCorrected);
    if (fmt != nullptr && LogProgress())
        VELMOR_LOGE(fmt, i, dMagCorrected[0], dMagCorrected[1], dMagCorrected[2]);
    iCalBufferCount = i + 1;
}

}  // namespace

// Picks the phase from the buffer count n: with, say, iCalMinCount 10 and iCalFullCount 20, counts
// 1 to 8 collect with the first spacing, 9 to 19 store and fit each new sample, and 20 or more run
// the full fit. The count only rises by one per stored sample, so it passes through every phase in
// turn.
void UpdateMagCalibration() {
    const int n = iCalBufferCount;
    if (LogProgress()) VELMOR_LOGE(TXT_BUFCOUNT, n);

    if (n == 0) {
        Store(0, TXT_STORE_000);
        return;
    }

    if (n < iCalMinCount - 1) {
        // First phase: collect with the first spacing.
        dCalSpacing = dSpacingFirst;
        // dCalSpacing records the spacing of the phase that ran last; RefitCollection scans with
        // it at accuracy 3.
        const int i = ScanBuffer(
            dMagCorrected, dSpacingFirst,
            [](float d) {
                if (LogProgress()) VELMOR_LOGE(TXT_DIST_SMALL, d);
            },
            [](float d) {
                if (LogProgress()) VELMOR_LOGE(TXT_DIST_BIG, d);
            });
        // Stored only when no stored sample lay closer than the spacing. A close sample is only
        // logged.
        if (i == iCalBufferCount) Store(i, TXT_STORE_111);
        return;
    }

    if (n < iCalFullCount) {
        // Second phase: every new sample triggers an intermediate fit.
        dCalSpacing = dSpacingSecond;
        const int i = ScanBuffer(
            dMagCorrected, dSpacingSecond, [](float) {},
            [](float) {
                // A far sample drops the accuracy and brings back the backed-up fit. When that hit
                // is at index 0, the scan still returns the count, so the sample is stored and
                // fitted below.
                iMagAccuracy = 0;
                if (LogProgress()) VELMOR_LOGE(TXT_QUALITY_DOWN111, 0);
                RestoreCalPara();
            });
        if (i != iCalBufferCount) return;
        Store(i, TXT_STORE_222);
        // c is normally n + 1, so at least iCalMinCount. After a reset it can be smaller, and then
        // an accepted fit leaves the accuracy as it was.
        const int c = iCalBufferCount;
        SphereFitResult r;
        SphereFit(&r, c);
        if (LogProgress()) VELMOR_LOGE(TXT_FIT_OK, r.iMagCalisOK);
        if (r.iMagCalisOK == 1) {
            if (c >= iCalGoodCount)
                iMagAccuracy = 2;
            else if (c >= iCalMinCount)
                iMagAccuracy = 1;
            Copy3(dSphereOffset, r.offset);
            dSphereRadius = r.radius;
            if (LogProgress())
                VELMOR_LOGE(TXT_ACCU, iMagAccuracy, dSphereOffset[0], dSphereOffset[1],
                            dSphereOffset[2], dSphereRadius);
        } else {
            // A rejected intermediate fit discards the collected samples along with the accuracy.
            iCalBufferCount = 0;
            iMagAccuracy = 0;
            if (LogProgress()) VELMOR_LOGE(TXT_QUALITY_222, 0);
        }
        return;
    }

    // Full phase: fit everything collected; the step's own sample is not stored.
    SphereFitResult r;
    SphereFit(&r, n);
    if (r.iMagCalisOK == 1) {
        iMagAccuracy = 3;
        if (LogProgress()) VELMOR_LOGE(TXT_QUALITY_4, 3);
        InstallFullCalibration(r);
    } else {
        iMagAccuracy = 0;
        // Falls back to the last backed-up offset and radius, normally those of the last full fit.
        RestoreCalPara();
    }
    if (LogProgress())
        VELMOR_LOGE(TXT_FULL_RESULT, dSphereOffset[0], dSphereOffset[1], dSphereOffset[2],
                    dSphereRadius, iMagAccuracy, r.iMagCalisOK);
    // The buffer is emptied in both outcomes, so collection starts over on the next step.
    iCalBufferCount = 0;
}

}  // namespace velmor

using namespace velmor;

namespace {

void ShiftWindow(float window[kWindowRows][3], const float sample[3]) {
    // memmove, because the source and destination rows overlap; row 0, the oldest, is dropped.
    std::memmove(window[0], window[1], (kWindowRows - 1) * sizeof window[0]);
    Copy3(window[kWindowRows - 1], sample);
}

// Stuck magnetometer: the device shakes while some raw axis hardly moves.
void StuckTest() {
    bool shaking = false;
    bool flat = false;
    for (int c = 0; c < 3; ++c) {
        shaking = shaking || dAccVariance[c] > dAccVarSaturation;
        flat = flat || dRawMagVariance[c] < dMagVarStuck;
    }
    if (!shaking) {
        iSaturationCount = 0;
        return;
    }
    // Counts consecutive full-window steps that are both shaking and flat; any other step resets
    // it. The 11th such step in a row sets the flag, which GetMagSaturation reads and clears.
    iSaturationCount = flat ? iSaturationCount + 1 : 0;
    if (iSaturationCount > 10) {
        iMagSaturation = 1;
        iSaturationCount = 0;
    }
}

// Accuracy 3: collect a refit set with the last spacing and refit when it is full.
void RefitCollection() {
    // At accuracy 3, a full refit set is fitted; an accepted fit is installed and saved, and the
    // set is discarded either way.
    if (iCalBufferCount != 0 && iCalBufferCount >= iCalFullCount) {
        SphereFitResult r;
        SphereFit(&r, iCalBufferCount);
        if (r.iMagCalisOK == 1) InstallFullCalibration(r);
        iCalBufferCount = 0;
        return;
    }
    // An empty buffer takes the sample at once (the scan finds nothing to compare).
    const int i = ScanBuffer(dMagCorrected, dCalSpacing, [](float) {}, [](float) {});
    if (i == iCalBufferCount) Store(i, nullptr);
}

}  // namespace

extern "C" {

int MainAlgorithmProcess(const float acc[3], const float mag[3], const float rawMag[3], int restart,
                         unsigned int level) {
    // The level decides what LogProgress and LogPerSample let through on this step and later ones.
    iLogLevel = static_cast<int>(level);
    // A restart only empties the calibration buffer; the accuracy and the current fit are kept.
    if (restart == 1) {
        if (LogProgress()) VELMOR_LOGE(TXT_RESTART, restart);
        iCalBufferCount = 0;
    }
    if (LogPerSample()) {
        VELMOR_LOGE(TXT_STEP_IN, restart, iMagAccuracy, acc[0], acc[1], acc[2], mag[0], mag[1],
                    mag[2]);
        VELMOR_LOGE(TXT_STEP_PREV, dOrientation[0], dOrientation[1], dOrientation[2],
                    dCalMagdata[0], dCalMagdata[1], dCalMagdata[2], dSphereOffset[0],
                    dSphereOffset[1], dSphereOffset[2]);
    }
    if (iWindowInit == 0) {
        // On the first call every acceleration row starts as 1 g along z, in the library's units.
        for (int r = 0; r < kWindowRows; ++r) {
            dAccWindow[r][0] = 0.0f;
            dAccWindow[r][1] = 0.0f;
            dAccWindow[r][2] = 1.0f;
        }
        iWindowInit = 1;
    }

    const float* m = dSoftIronMatrix;
    // Multiplies the sample as a row vector by the row-major matrix. For m = {1,0,0, 2,1,0, 0,0,1}
    // and mag (1,1,0), x = 1*1 + 1*2 = 3, y = 1 and z = 0.
    for (int j = 0; j < 3; ++j)
        dMagCorrected[j] = mag[0] * m[j] + mag[1] * m[3 + j] + mag[2] * m[6 + j];
    Copy3(dAccCurrent, acc);

    // While the window is filling, the variances and StuckTest are not updated; they run only once
    // all rows hold samples.
    if (iWindowCount < kWindowRows) {
        Copy3(dAccWindow[iWindowCount], acc);
        Copy3(dMagWindow[iWindowCount], dMagCorrected);
        Copy3(dRawMagWindow[iWindowCount], rawMag);
        ++iWindowCount;
    } else {
        ShiftWindow(dAccWindow, acc);
        ShiftWindow(dMagWindow, dMagCorrected);
        ShiftWindow(dRawMagWindow, rawMag);
        CalcWindowVariance(dAccWindow, dAccVariance);
        CalcWindowVariance(dRawMagWindow, dRawMagVariance);
        StuckTest();
    }

    // At accuracy 0 the watchdog is skipped and only collection runs.
    if (iMagAccuracy == 0) {
        UpdateMagCalibration();
        return 1;
    }

    if (iWindowCount == kWindowRows) {
        // Watchdog: the middle sample of the window must stay near the sphere.
        const int limit = static_cast<int>(iSampleRate * 0.5);
        const float d = vecDistance(dMagWindow[15], dSphereOffset);
        // For example, a radius of 0.5 gauss and a distance of 0.9 give a ratio of 1.8, which
        // counts toward the limit.
        const double ratio = static_cast<double>(d / dSphereRadius);
        if (ratio < 0.4 || ratio > 1.6)
            ++iNeedCaliCount;
        else
            iNeedCaliCount = 0;
        if (iNeedCaliCount >= limit) {
            iMagAccuracy = 0;
            iCalBufferCount = 0;
            if (LogProgress()) VELMOR_LOGE(TXT_NEEDCALI, 0, 1);
            return 1;
        }
    }

    // Accuracy 1 or 2 keeps collecting; any other value goes on to the refit at accuracy 3.
    if (iMagAccuracy == 1 || iMagAccuracy == 2) {
        UpdateMagCalibration();
        return 1;
    }
    RefitCollection();
    return 1;
}

int GetCalMag(float out[3]) {
    // These logs show the calibrated value from the previous call, because the update comes after
    // them.
    if (LogPerSample()) {
        VELMOR_LOGE(TXT_CALMAG_OFFSET, dSphereOffset[0], dSphereOffset[1], dSphereOffset[2]);
        VELMOR_LOGE(TXT_CALMAG_DATA, dCalMagdata[0], dCalMagdata[1], dCalMagdata[2]);
    }
    // The result is the soft-iron-corrected sample minus the current offset. The return value is
    // the buffer count, not a status.
    for (int i = 0; i < 3; ++i) dCalMagdata[i] = dMagCorrected[i] - dSphereOffset[i];
    Copy3(out, dCalMagdata);
    return iCalBufferCount;
}

void GetRawMag(float out[3]) {
    // Adds the current offset back. The result equals dMagCorrected only while the offset is
    // unchanged since the last GetCalMag.
    for (int i = 0; i < 3; ++i) out[i] = dCalMagdata[i] + dSphereOffset[i];
}

int GetOffset(float out[3]) {
    Copy3(out, dSphereOffset);
    return 1;
}

int GetCalPara(float out[7]) {
    Copy3(out, dSphereOffset);
    out[3] = dSphereRadius;
    out[4] = dHorizontalField;
    out[5] = dVerticalField;
    out[6] = dInclination;
    // Returns 1 only once for each installed full calibration, since reading clears the flag.
    if (iCaliSavedFlag == 1) {
        iCaliSavedFlag = 0;
        return 1;
    }
    return 0;
}

int GetMagAccuracy(void) { return iMagAccuracy; }

int GetMagSaturation(void) {
    // Read and clear: a reported saturation is returned only once.
    const int saturated = iMagSaturation;
    if (saturated) iMagSaturation = 0;
    return saturated;
}

}  // extern "C"
