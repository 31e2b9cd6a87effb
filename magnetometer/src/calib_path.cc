// Calibration file location of the shipped library: fixed, with no setter; and no test
// hook.
#include "calib_path.h"
#include "state.h"

namespace velmor {

const char* CalibFilePath() { return VELMOR_CALIB_PATH; }

void BeforeCalibReplace(const char*) {}

}  // namespace velmor
