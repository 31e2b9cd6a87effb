/*
 * libvelmormag: magnetometer calibration and sensor fusion.
 *
 * The sensor stack calls VELMOR_Init once, hands in accelerometer samples with
 * VELMOR_SetAccData, calls VELMOR_Calibrating once per magnetometer sample and reads
 * the results through the getters. All state is process-wide; the caller serialises
 * every call. Every VELMOR_* entry point returns 0, whatever happened (a calibration
 * file that cannot be saved shows only in the log).
 *
 * Units at the entry points: accelerometer samples in m/s^2 (device axes), magnetometer
 * samples (into VELMOR_Calibrating) in gauss, timestamps in nanoseconds. The calibrated
 * field and the offset come back in microtesla, gauss x 100 (VELMOR_Calibrating,
 * VELMOR_GetGeoMagnetic, VELMOR_GetOffset), and VELMOR_SetOffset takes microtesla;
 * gravity and linear acceleration in m/s^2, orientation in degrees, the virtual
 * gyroscope in rad/s. Inside the library (in the exported algorithm functions) and in
 * the calibration file: g, gauss, degrees, rad/s, seconds.
 *
 * The exported algorithm functions below check nothing beyond what the entry points
 * need: every array argument must hold the number of elements its comment gives, and
 * ring-buffer arguments must have been set up with bfNew (or CreateDataBuffer).
 */
#ifndef VELMORMAG_H
#define VELMORMAG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VELMOR_API __attribute__((visibility("default")))

/* Sample and result record of the entry points. */
typedef struct MagLibEvent {
    int64_t timestamp; /* nanoseconds */
    float data[6];
    int8_t accuracy; /* 0..3, written by VELMOR_Calibrating and VELMOR_GetOrientation */
} MagLibEvent;

/* Argument of VELMOR_Init; both values are only logged. */
typedef struct MagChipInfo {
    int32_t layout;
    int32_t deviceid;
} MagChipInfo;

/* Multi-channel ring buffer. Slot s of channel c is data[c * length + s]. */
typedef struct DataBuffer {
    float* data;
    int channels;
    int length;
    int head;  /* slot of the newest sample, -1 while empty */
    int full;  /* 1 once a put has wrapped head back to slot 0 */
    int count; /* samples held */
} DataBuffer;

/* Result of a sphere fit over calibration samples. */
typedef struct SphereFitResult {
    int iMagCalisOK; /* 1 accepted, 0 rejected */
    float offset[3]; /* centre, gauss */
    float radius;    /* gauss */
} SphereFitResult;

/* ---- entry points (all return 0) ------------------------------------------------ */
VELMOR_API int VELMOR_Init(const MagChipInfo* magChipInfo); /* magChipInfo must not be null */
VELMOR_API int VELMOR_SetAccData(const MagLibEvent* ev);    /* data[0..2] in m/s^2 */
VELMOR_API int VELMOR_SetMagData(const MagLibEvent* ev);    /* no effect */
VELMOR_API int VELMOR_SetGyroData(const MagLibEvent* ev);   /* no effect */
VELMOR_API int VELMOR_SetOffset(float v[3]);                /* divides v by 100 in place */
/* One calibration and fusion step for in->data[0..2] (gauss); out->data[0..2] is the
 * calibrated field and out->data[3..5] the offset, both in microtesla, and out->accuracy
 * 0..3. in and out may alias. */
VELMOR_API int VELMOR_Calibrating(const MagLibEvent* in, MagLibEvent* out);
VELMOR_API int VELMOR_GetOffset(float out[3]); /* microtesla */
VELMOR_API int VELMOR_GetGeoMagnetic(MagLibEvent* ev);
VELMOR_API int VELMOR_GetGravity(MagLibEvent* ev);
VELMOR_API int VELMOR_GetLinearaccel(MagLibEvent* ev);
VELMOR_API int VELMOR_GetRotationVector(MagLibEvent* ev);
VELMOR_API int VELMOR_GetGameRotationVector(MagLibEvent* ev);
VELMOR_API int VELMOR_GetOrientation(MagLibEvent* ev); /* runs one orientation step */
VELMOR_API int VELMOR_GetVirtualGyro(MagLibEvent* ev);

/* Export table, bound by position by a loader. */
typedef struct MagLibApiInterface {
    const char* name; /* "velmormag" */
    int (*Init)(const MagChipInfo*);
    int (*GetOffset)(float*);
    int (*SetOffset)(float*);
    int (*SetGyroData)(const MagLibEvent*);
    int (*SetAccData)(const MagLibEvent*);
    int (*SetMagData)(const MagLibEvent*);
    int (*Calibrating)(const MagLibEvent*, MagLibEvent*);
    int (*GetGravity)(MagLibEvent*);
    int (*GetRotationVector)(MagLibEvent*);
    int (*GetOrientation)(MagLibEvent*);
    int (*GetLinearaccel)(MagLibEvent*);
    int (*GetGameRotationVector)(MagLibEvent*);
    int (*GetGeoMagnetic)(MagLibEvent*);
    int (*GetVirtualGyro)(MagLibEvent*);
} MagLibApiInterface;

VELMOR_API extern const MagLibApiInterface MAG_LIB_API_INTERFACE;

/* ---- parameters and calibration file -------------------------------------------- */
/* matrix is not read; counts[0] (sample period in ms) must be positive, counts[1] at
 * most 31, counts[2] at most 30, params[2] at most 35. */
VELMOR_API int AlgoInitial(const float* matrix, const float params[8], const float thresholds[4],
                           const int counts[4]);
VELMOR_API int SetMagSensorPara(float matrix[9], float para[4]);
VELMOR_API int ReadDataFromFile(float out[4]);
VELMOR_API int SaveMagSensorPara(const float offset[3], const float* radius);
VELMOR_API int SaveDataInFile(const float offset[3], const float* radius);
VELMOR_API int SetOriSensorPara(float params[8], float thresholds[4], int counts[4]);

/* ---- hard-iron calibration -------------------------------------------------------- */
VELMOR_API int MainAlgorithmProcess(const float acc[3], const float mag[3], const float rawMag[3],
                                    int restart, unsigned int level);
VELMOR_API int GetCalMag(float out[3]);
VELMOR_API void GetRawMag(float out[3]);
VELMOR_API int GetOffset(float out[3]);
VELMOR_API int GetCalPara(float out[7]); /* offset xyz, radius, horizontal, vertical, inclination */
VELMOR_API int GetMagAccuracy(void);
VELMOR_API int GetMagSaturation(void);

/* ---- orientation ------------------------------------------------------------------ */
VELMOR_API int GetCalOri(float out[3]); /* azimuth, pitch, roll in degrees */
VELMOR_API int LPF1(const float in[2], float out[2]);

/* ---- virtual gyroscope ------------------------------------------------------------ */
VELMOR_API void CalcVelmorGyro(const float mag[3], const float acc[3], float dt, int restart,
                               int level);
VELMOR_API void GetCalGyr(float out[3]);
VELMOR_API int deviceRotationMode(const float w[3], float dt, int reset);
/* buffer: three channels, at least three samples held */
VELMOR_API void getWMag(const DataBuffer* buffer, float dt, float out[3]);
VELMOR_API void getCn2bMagAcc(const float mag[3], const float acc[3], float m[9]);
VELMOR_API void filterCompensation(float gain[3], const float w[3], float dt, const float* b,
                                   const float* a, int nb, int na);
VELMOR_API float myRand(int seed, int reseed);

/* ---- rotation vector, gravity, linear acceleration --------------------------------- */
VELMOR_API void CalcVelmorRotVec(const float mag[3], const float acc[3], int level);
VELMOR_API void GetCn2bAcc(const float in[8], float m[9]);
VELMOR_API void GetVelmorGravityAcc(float out[3]);
VELMOR_API void GetVelmorLinearAcc(float out[3]);
VELMOR_API void GetCalRov(float out[4]); /* x, y, z, w */

/* ---- ring buffers and filters ------------------------------------------------------ */
/* length > 0, channels > 0; storage holds channels * length floats. */
VELMOR_API void bfNew(DataBuffer* buffer, float* storage, int channels, int length);
VELMOR_API void bfPut(DataBuffer* buffer, const float* sample);
VELMOR_API int bfGet(const DataBuffer* buffer, float* out, int age); /* age >= 0 */
VELMOR_API void bfClear(DataBuffer* buffer);
VELMOR_API void CreateDataBuffer(void);
VELMOR_API void ClearDataBuffer(void);
/* in and out have the same number of channels (at most 64). */
VELMOR_API int LPF(const DataBuffer* in, DataBuffer* out, const float* b, const float* a, int nb,
                   int na);
VELMOR_API int medFilter(const DataBuffer* in, DataBuffer* out, int window);
VELMOR_API int meanFilter(const DataBuffer* in, DataBuffer* out, int window);
VELMOR_API float* sort(float* values, int n);
VELMOR_API float mean(const float* values, int n);

/* ---- vectors, quaternions {w, x, y, z}, row-major 3x3 matrices ---------------------- */
VELMOR_API float dot(const float* u, const float* v, int n);
VELMOR_API void cross(const float u[3], const float v[3], float out[3]);
VELMOR_API float norm2(const float* v, int n);
VELMOR_API void vecNormalize(const float* in, float* out, int n);
VELMOR_API void quatNormalize(const float in[4], float out[4]);
VELMOR_API void quatConj(const float in[4], float out[4]);
VELMOR_API void quatMultiply(const float p[4], const float q[4], float out[4]);
VELMOR_API void dcm2Quat(const float m[9], float q[4]);

/* ---- complex numbers {re, im} ------------------------------------------------------ */
VELMOR_API float ComplexAbs(const float z[2]);
VELMOR_API void ComplexConj(const float z[2], float out[2]);
VELMOR_API void ComplexInv(const float z[2], float out[2]);
VELMOR_API void ComplexAdd(const float z[2], const float w[2], float out[2]);
VELMOR_API void ComplexSub(const float z[2], const float w[2], float out[2]);
VELMOR_API void ComplexMultiply(const float z[2], const float w[2], float out[2]);
VELMOR_API void ComplexMultiplyReal(const float z[2], float k, float out[2]);
VELMOR_API void ComplexDivide(const float z[2], const float w[2], float out[2]);
VELMOR_API void ComplexExp(const float z[2], int n, float out[2]);

/* ---- exported data --------------------------------------------------------------- */
VELMOR_API extern float fCaliGyro[3];
VELMOR_API extern float fGravityAcc[3];
VELMOR_API extern float fLinearAcc[3];
VELMOR_API extern float fOutRov[4];

VELMOR_API extern DataBuffer bfMagRaw, bfMagLPF, bfMagMed, bfMagMean;
VELMOR_API extern DataBuffer bfAccRaw, bfAccLPF, bfAccMed, bfAccMean;
VELMOR_API extern DataBuffer bfWRaw, bfWFilter;
VELMOR_API extern float bfMagRawData[9], bfMagLPFData[9], bfMagMedData[6], bfMagMeanData[9];
VELMOR_API extern float bfAccRawData[9], bfAccLPFData[9], bfAccMedData[6], bfAccMeanData[9];
VELMOR_API extern float bfWRawData[6], bfWFilterData[3];

#ifdef __cplusplus
}
#endif

#endif /* VELMORMAG_H */
