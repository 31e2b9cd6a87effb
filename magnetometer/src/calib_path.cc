// Calibration file location of the shipped library: fixed, with no setter; and no test
// hook.
#include "calib_path.h"
#include "state.h"

namespace velmor {

const char* CalibFilePath() { return VELMOR_CALIB_PATH; }

void AtCalibSaveStep(CalibSaveStep, const char*) {}

}  // namespace velmor
