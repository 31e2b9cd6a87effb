// Entry points, the export table and the per-sample driver.
#include <cstddef>
#include <cstdint>

#include "log_texts.h"
#include "state.h"
#include "velmormag.h"

using namespace velmor;

// The layout checks fix the event at 40 bytes, 8-aligned, with data at offset 8 and accuracy at
// offset 32, so any change to these structures stops the build instead of silently shifting fields
// that the entry points read and write.
static_assert(sizeof(MagLibEvent) == 40 && alignof(MagLibEvent) == 8, "MagLibEvent layout");
static_assert(offsetof(MagLibEvent, data) == 8 && offsetof(MagLibEvent, accuracy) == 32,
              "MagLibEvent layout");
static_assert(sizeof(MagChipInfo) == 8, "MagChipInfo layout");
static_assert(sizeof(SphereFitResult) == 20, "SphereFitResult layout");
// DataBuffer's size follows the pointer width: 32 bytes where pointers are 8 bytes, and 24 where
// they are 4.
static_assert(sizeof(DataBuffer) == (sizeof(void*) == 8 ? 32 : 24), "DataBuffer layout");
// Fifteen words are the name plus the fourteen function pointers in MAG_LIB_API_INTERFACE, so
// adding or dropping an entry point must change both.
static_assert(sizeof(MagLibApiInterface) == 15 * sizeof(void*), "export table is 15 words");

namespace {

// The entry points take and give acceleration in m/s^2, and the library works in g. For example,
// 9.8 m/s^2 in becomes 1 g, and 1 g out becomes 9.8 m/s^2.
constexpr double kGravity = 9.8;  // m/s^2 per g at the entry points

// Parameters installed by VELMOR_Init.
const float kInitParams[8] = {18.0f, 25.0f, 35.0f, 0.025f, 0.08f, 0.85f, 1.15f, 1.4f};
const float kInitThresholds[4] = {0.1f, 2e-5f, 2e-4f, 1e-4f};
// AlgoInitial turns counts[0] = 20 into iSampleRate = 1000 / 20 = 50, and takes 29 and 28 as the
// median and mean window lengths. These counts differ from the ones SetOriSensorPara hands out.
const int kInitCounts[4] = {20, 29, 28, 2};

// The calibrated field of the last step (returned in cal, gauss) and the offset, both in
// microtesla, into data[0..5].
void PutField(MagLibEvent* ev, float cal[3]) {
    // The field goes back through cal as well, so VELMOR_Calibrating reads it once and passes the
    // same values to the gyroscope and rotation-vector steps.
    GetCalMag(cal);
    float para[7];
    // GetCalPara fills seven floats, and only the first three, the offset, are used here.
    GetCalPara(para);
    for (int i = 0; i < 3; ++i) {
        ev->data[i] = cal[i] * kMagScale;
        ev->data[3 + i] = para[i] * kMagScale;
    }
}

// An acceleration in g into data[0..2] in m/s^2.
void PutAcceleration(MagLibEvent* ev, const float a[3]) {
    for (int i = 0; i < 3; ++i) ev->data[i] = static_cast<float>(static_cast<double>(a[i]) * kGravity);
}

}  // namespace

float fCaliGyro[3];

namespace velmor {

// The timestamps are read as nanoseconds. A step outside (0, 0.03] seconds becomes 0.02: a gap of
// 20,000,000 ns gives 0.02, and so does a first sample against a previous time of 0, or two equal
// timestamps.
float StepSeconds(int64_t now, int64_t prev) {
    // Unsigned subtraction: equal to the signed difference whenever it fits, never undefined.
    const int64_t diff = static_cast<int64_t>(static_cast<uint64_t>(now) - static_cast<uint64_t>(prev));
    float dt = static_cast<float>(static_cast<double>(diff) / 1e9);
    if (static_cast<double>(dt) > 0.03 || dt <= 0.0f) dt = 0.02f;
    return dt;
}

}  // namespace velmor

extern "C" {

int VELMOR_Init(const MagChipInfo* magChipInfo) {
    // The 59 is a fixed literal printed in the line slot of the text.
    VELMOR_LOGD(TXT_INIT, "VELMOR_Init", 59, magChipInfo->layout, magChipInfo->deviceid);
    // AlgoInitial ignores the matrix argument and loads its own matrix and the stored calibration.
    // This entry point returns 0 whatever happens there.
    AlgoInitial(dSoftIronMatrix, kInitParams, kInitThresholds, kInitCounts);
    return 0;
}

int VELMOR_SetAccData(const MagLibEvent* ev) {
    // Device axes to library axes: x = device y, y = -device x, z = device z.
    fAccData[0] = static_cast<float>(static_cast<double>(ev->data[1]) / kGravity);
    fAccData[1] = static_cast<float>(-static_cast<double>(ev->data[0]) / kGravity);
    fAccData[2] = static_cast<float>(static_cast<double>(ev->data[2]) / kGravity);
    llAccTimestamp = ev->timestamp;
    return 0;
}

// Magnetometer samples come only through VELMOR_Calibrating, and gyroscope samples are not used,
// so these two accept and drop their input.
int VELMOR_SetMagData(const MagLibEvent*) { return 0; }

int VELMOR_SetGyroData(const MagLibEvent*) { return 0; }

int VELMOR_SetOffset(float v[3]) {
    // Only the caller's array is rescaled in place, which is the inverse of VELMOR_GetOffset's
    // scaling. No library state changes.
    for (int i = 0; i < 3; ++i) v[i] = v[i] / kMagScale;
    return 0;
}

// One magnetometer step runs in a fixed order: calibration, then reading the field, then the
// gyroscope and the rotation vector, which both use that field. The accelerometer values are
// whatever VELMOR_SetAccData stored last.
int VELMOR_Calibrating(const MagLibEvent* in, MagLibEvent* out) {
    llMagTimestamp = in->timestamp;
    float mag[3] = {in->data[0], in->data[1], in->data[2]};  // in may be out
    // dt must be taken before llPrevMagTimestamp is moved forward at the end of the step.
    const float dt = StepSeconds(llMagTimestamp, llPrevMagTimestamp);

    // The same local copy goes in as both magnetometer arguments.
    MainAlgorithmProcess(fAccData, mag, mag, ReStart, 2);

    float cal[3];
    PutField(out, cal);

    CalcVelmorGyro(cal, fAccData, dt, ReStart, 2);
    // ReStart is cleared only after both the calibration and the gyroscope have seen it, so only
    // the first step after a restart carries the flag. The rotation vector never receives it.
    ReStart = 0;
    CalcVelmorRotVec(cal, fAccData, 2);

    out->accuracy = static_cast<int8_t>(GetMagAccuracy());
    out->timestamp = llMagTimestamp;
    llPrevMagTimestamp = llMagTimestamp;
    return 0;
}

int VELMOR_GetOffset(float out[3]) {
    float para[7];
    GetCalPara(para);
    for (int i = 0; i < 3; ++i) out[i] = para[i] * kMagScale;
    return 0;
}

int VELMOR_GetGeoMagnetic(MagLibEvent* ev) {
    // The getters stamp their events with the accelerometer's time, not the magnetometer's.
    ev->timestamp = llAccTimestamp;
    float cal[3];
    PutField(ev, cal);
    return 0;
}

int VELMOR_GetGravity(MagLibEvent* ev) {
    ev->timestamp = llAccTimestamp;
    float g[3] = {0.0f, 0.0f, 0.0f};
    GetVelmorGravityAcc(g);
    PutAcceleration(ev, g);
    return 0;
}

int VELMOR_GetLinearaccel(MagLibEvent* ev) {
    ev->timestamp = llAccTimestamp;
    float a[3] = {0.0f, 0.0f, 0.0f};
    GetVelmorLinearAcc(a);
    PutAcceleration(ev, a);
    return 0;
}

int VELMOR_GetRotationVector(MagLibEvent* ev) {
    ev->timestamp = llAccTimestamp;
    float q[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    GetCalRov(q);
    for (int i = 0; i < 4; ++i) ev->data[i] = q[i];
    return 0;
}

// The game rotation vector gives exactly the same event as the rotation vector.
int VELMOR_GetGameRotationVector(MagLibEvent* ev) { return VELMOR_GetRotationVector(ev); }

int VELMOR_GetOrientation(MagLibEvent* ev) {
    ev->timestamp = llAccTimestamp;
    float o[3];
    GetCalOri(o);
    for (int i = 0; i < 3; ++i) ev->data[i] = o[i];
    ev->accuracy = static_cast<int8_t>(GetMagAccuracy());
    return 0;
}

int VELMOR_GetVirtualGyro(MagLibEvent* ev) {
    ev->timestamp = llAccTimestamp;
    // The gyroscope output passes through the global fCaliGyro, so that global always holds the
    // last value returned here.
    GetCalGyr(fCaliGyro);
    for (int i = 0; i < 3; ++i) ev->data[i] = fCaliGyro[i];
    return 0;
}

// The entry order is fixed: callers read the table by position.
const MagLibApiInterface MAG_LIB_API_INTERFACE = {
    "velmormag",
    VELMOR_Init,
    VELMOR_GetOffset,
    VELMOR_SetOffset,
    VELMOR_SetGyroData,
    VELMOR_SetAccData,
    VELMOR_SetMagData,
    VELMOR_Calibrating,
    VELMOR_GetGravity,
    VELMOR_GetRotationVector,
    VELMOR_GetOrientation,
    VELMOR_GetLinearaccel,
    VELMOR_GetGameRotationVector,
    VELMOR_GetGeoMagnetic,
    VELMOR_GetVirtualGyro,
};

}  // extern "C"
