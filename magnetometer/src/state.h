// Process-wide state of the library (not exported) and the internal helpers that
// several source units share. Names keep their type letter: i int, d float values
// and vectors, ll 64-bit timestamps.
#pragma once

#include <cstdint>

#include "velmormag.h"

namespace velmor {

constexpr int kWindowRows = 30;     // rows of the calibration windows
constexpr int kCalBufferSize = 35;  // calibration samples, also the sphere fit's maximum
constexpr int kMedianMax = 31;      // heading median window capacity
constexpr int kMeanMax = 30;        // heading mean window capacity
constexpr float kMagScale = 100.0f;  // gauss (the library's unit) to microtesla (the callers')

// Entry points.
extern float fAccData[3];
extern int64_t llAccTimestamp;
extern int64_t llMagTimestamp;
extern int64_t llPrevMagTimestamp;
extern int ReStart;

// Parameters (set by AlgoInitial).
extern int iLogLevel;
extern int iCalMinCount, iCalGoodCount, iCalFullCount;
extern float dSpacingFirst, dSpacingSecond, dMaxSpacing;
extern float dRatioMin, dRatioMax;
extern float dAccVarSaturation, dMagVarStuck, dAccVarStill;
extern int iSampleRate;
extern int iHeadingMedianLen, iHeadingMeanLen;
extern float dSoftIronMatrix[9];

// Calibration.
extern float dAccWindow[kWindowRows][3], dMagWindow[kWindowRows][3], dRawMagWindow[kWindowRows][3];
extern int iWindowCount, iWindowInit;
extern float dAccCurrent[3];
extern float dAccVariance[3], dRawMagVariance[3];
extern float dMagCorrected[3];
extern float dCalMagdata[3];
extern float dSphereOffset[3];
extern float dSphereRadius;
extern float dSphereOffsetBak[3];
extern float dSphereRadiusBak;
extern float dCalBuffer[kCalBufferSize][3];
extern int iCalBufferCount;
extern float dCalSpacing;
extern int iMagAccuracy;
extern int iMagSaturation, iSaturationCount;
extern int iNeedCaliCount;
extern int iCaliSavedFlag;

// Orientation.
extern float dOriMatrix[9];
extern float dMagAccCos, dMagAccSin;
extern float dHorizontalField, dVerticalField, dInclination;
extern float dOrientation[3];

// True while the "0 or 1" debug lines are enabled (the level compares unsigned).
inline bool LogProgress() { return static_cast<unsigned>(iLogLevel) <= 1u; }
// True while the per-sample debug lines are enabled.
inline bool LogPerSample() { return iLogLevel == 1; }

// Step time in seconds between two magnetometer timestamps; repeated, backward and
// over-long gaps give 0.02 s.
float StepSeconds(int64_t now, int64_t prev);

// Calibration helpers shared with the orientation.
void CalcWindowMean(const float window[kWindowRows][3], float out[3]);
void CalcWindowVariance(const float window[kWindowRows][3], float out[3]);
void BackupCalPara();
void RestoreCalPara();
void UpdateMagCalibration();

// Orientation from dOriMatrix into dOrientation.
void CalcOrientation();

// Path of the calibration file.
const char* CalibFilePath();
// Steps of a replacing save, each with the path it concerns.
enum CalibSaveStep {
    kStepTempMade = 0,         // a new temporary, before its saver locks it ("" when unnamed)
    kStepLeftoverChecked = 1,  // a leftover temporary (its name in the folder), locked and
                               // checked, before it is removed
    kStepBeforeRename = 2,     // the complete temporary, before it is renamed over the file
};
// Called by a replacing save at each step. Nothing in the shipped library; the test
// variant runs the hook a test installed for the step, to stop or end a saver there, or
// to run another save.
void AtCalibSaveStep(CalibSaveStep step, const char* path);

}  // namespace velmor
