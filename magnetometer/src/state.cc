// Process-wide state with its load values.
#include "state.h"

namespace velmor {

float fAccData[3];
int64_t llAccTimestamp;
int64_t llMagTimestamp;
int64_t llPrevMagTimestamp;
int ReStart = 1;

int iLogLevel;
int iCalMinCount = 6;
int iCalGoodCount = 16;
// Counts rise 6 < 16 < 32, and the largest stays within kCalBufferSize of 35.
int iCalFullCount = 32;
float dSpacingFirst = 0.1f;
float dSpacingSecond = 0.1f;
float dMaxSpacing = 1.4f;
// Window of ±15% around the fitted radius; SphereFit passes these two values to FitSphere.
float dRatioMin = 0.85f;
float dRatioMax = 1.15f;
float dAccVarSaturation = 0.1f;
float dMagVarStuck = 2e-5f;
float dAccVarStill = 2e-4f;
int iSampleRate = 50;
int iHeadingMedianLen = 11;
int iHeadingMeanLen = 8;
// Starts as the identity, so the soft-iron matrix changes nothing until it is replaced.
float dSoftIronMatrix[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};

float dAccWindow[kWindowRows][3], dMagWindow[kWindowRows][3], dRawMagWindow[kWindowRows][3];
int iWindowCount, iWindowInit;
float dAccCurrent[3];
float dAccVariance[3], dRawMagVariance[3];
float dMagCorrected[3];
float dCalMagdata[3];
float dSphereOffset[3];
// Same 0.5 as the radius of FitSphere's default result; the backup starts equal to it.
float dSphereRadius = 0.5f;
float dSphereOffsetBak[3];
float dSphereRadiusBak = 0.5f;
float dCalBuffer[kCalBufferSize][3];
int iCalBufferCount;
float dCalSpacing = 0.1f;
int iMagAccuracy;
int iMagSaturation, iSaturationCount;
int iNeedCaliCount;
int iCaliSavedFlag;

float dOriMatrix[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
// Cosine and sine of 135 degrees; their squares sum to about 1.
float dMagAccCos = -0.7071f;
float dMagAccSin = 0.7071f;
float dHorizontalField, dVerticalField, dInclination;
float dOrientation[3];

}  // namespace velmor
