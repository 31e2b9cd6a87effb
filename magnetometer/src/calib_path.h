// Location of the calibration file.
#pragma once

// The shipped library reads and writes the calibration here and nowhere else.
#define VELMOR_CALIB_PATH "/data/misc/sensor/magpara"
