// Calibration file location of the shipped library: fixed, with no setter.
#include "calib_path.h"
#include "state.h"

namespace velmor {

const char* CalibFilePath() { return VELMOR_CALIB_PATH; }

}  // namespace velmor
