// Log texts of the library, verbatim (spacing and spelling are part of the output).
// Every line goes to the system log without a tag.
#pragma once

#include <android/log.h>

// Every message, even a plain progress line, is logged at error level with a null tag. The format
// and its arguments go straight to __android_log_print, so each use must match the conversions in
// its text.
#define VELMOR_LOGE(...) __android_log_print(ANDROID_LOG_ERROR, nullptr, __VA_ARGS__)
// The debug level is used only for the initialisation text.
#define VELMOR_LOGD(...) __android_log_print(ANDROID_LOG_DEBUG, nullptr, __VA_ARGS__)

// Entry points.
#define TXT_INIT "%s @line:%d,  magChipInfo->layout = %d, magChipInfo->deviceid = %d\n"

// Parameters and calibration file.
#define TXT_VERSION "Version: QRXTL6a_wv V1.1.0 20190110(from V 201811) \n"
// AlgoInitial passes 0 here when no offset is stored.
#define TXT_INIT_START01 "QRXTL6a initial start 01 %d\n"
// AlgoInitial passes 3 here when a stored offset is loaded.
#define TXT_QUALITY_3_1 "QRXTL6a quality 3_1 %d\n"
#define TXT_SETPARA_111 " velmor save SetMagSensorPara  111111\n"
// The %s takes the name of the calling function.
#define TXT_LOAD_FAIL "velmor save velmoralgoinit config %s: fail to load the calibration file\n"
#define TXT_SETPARA_2222 "SetMagSensorPara  2222\n"
// The function name comes first and then the path. With an empty path, the path part prints as
// nothing.
#define TXT_OPEN_FAIL " 20180824 velmorpara config %s: fail to open %s\n"
#define TXT_NO_DATA "20180824 velmorpara config %s: there is no data in file %s\n"
#define TXT_INVALID_DATA "20180824 velmorpara config %s: invalid data in file %s\n"
#define TXT_SAVE_4444 " 20180824 velemor save  4444\n"
#define TXT_SAVE_FAIL " 20180824 velmoralgo config %s: fail to save the calibration file\n"
#define TXT_SAVE_55555 "  20180824 velemor save  55555\n"
#define TXT_SAVE_66666 "20180824  velemor save  66666\n"
// SaveDataInFile picks this text or the in-place one according to the way the replace component
// chose.
#define TXT_SAVE_REPLACE "20180824 velmorpara config %s: replacing %s\n"
#define TXT_SAVE_IN_PLACE "20180824 velmorpara config %s: writing %s in place\n"
// This is logged when another process still holds the file after the save's bounded wait for its
// turn.
#define TXT_SAVE_IN_USE "20180824 velmorpara config %s: %s is in use by another process, left as it was\n"

// Hard-iron calibration.
#define TXT_RESTART "VELMOR6a ReStart=%d \n"
#define TXT_STEP_IN "VELMOR6a ReStart=%d iMagAccuracy=%d acc=%f %f %f,mag=%f %f %f \n"
#define TXT_STEP_PREV "VELMOR6a Ori=%f %f %f,calmag=%f %f %f dSphereOffset=%f %f %f \n"
#define TXT_NEEDCALI "QRXTL6a needcali quality 444 %d califlag= %d\n"
#define TXT_BUFCOUNT "VELMOR6a iCalBufferCount=%d \n"
#define TXT_STORE_000 "velmorqzt 000 i=%d %f %f %f\n"
#define TXT_DIST_SMALL "VELMOR6a dTempDistance small =%f \n"
#define TXT_DIST_BIG "VELMOR6a dTempDistance big =%f \n"
#define TXT_STORE_111 "velmorqzt 111 i=%d %f %f %f\n"
#define TXT_QUALITY_DOWN111 "QRXTL6a  quality down111 %d"
#define TXT_STORE_222 "velmorqzt 222 i=%d %f %f %f\n"
#define TXT_FIT_OK "VELMOR6a objSP.iMagCalisOK = %d"
#define TXT_ACCU "VELMOR6a accu=%d calioffset =%f %f %f dSphereRadius=%f \n"
#define TXT_QUALITY_222 "QRXTL6a quality 222 %d\n"
#define TXT_QUALITY_4 "QRXTL6a quality 4 %d\n"
#define TXT_FULL_RESULT \
    "velmorqzt SphereOffset %lf %lf %lf Radius= %lf Accuracy= %d iMagCalisOK= %d\n\n"
#define TXT_CALMAG_OFFSET "QRXTL6a dSphereOffset %f %f %f\n"
#define TXT_CALMAG_DATA "QRXTL6a dCalMagdata %f %f %f\n"

// Sphere fit.
#define TXT_FIT_FAILED "velmorqzt ZRK cali failed!!! i=%d dDistance=%f dRadius=%f dRatio=%f\n"

// Virtual gyroscope.
#define TXT_VG_TSIF "QRXTL6a 20180521 tsif= %f \n"
#define TXT_VG_ACCERR_FLAG "QRXTL6a 20180729 StartAccErrFlag= %d \n"
#define TXT_VG_ACCERR_COUNT "QRXTL6a 20180725 StartAccErrCount= %d \n"
// The ts value is printed with %f, and a float argument is promoted to double, as %f expects.
#define TXT_VG_INPUT "QRXTL6a 20181203 inVG  mag %f %f %f acc %f %f %f ts %f \n"
#define TXT_VG_SUBST "QRXTL6a 20180728  StartAccErrCount<=10 \n"
#define TXT_VG_ACCERR_END "QRXTL6a 20180728 StartAccErrCount= %d StartAccErrFlag= %d \n"
#define TXT_VG_MOVING "QRXTL6a 20181203 inVG tmpW-3 %f %f %f \n"
#define TXT_VG_OUTPUT "QRXTL6a20181203 gyro output inalgo-1 %f %f %f ts=%f \n"

// Rotation vector.
#define TXT_RV_INPUT "QRXTL6a20180709 InputRotVec  %f %f %f %f %f %f \n"
#define TXT_RV_OUTPUT "QRXTL6a InRotVec output %f %f %f %f \n"
#define TXT_RV_GRAVITY "In GetVelmorGravityAcc %f %f %f \n"
#define TXT_RV_LINEAR "In GetVelmorLinearAcc %f %f %f \n"
