// What the test variant adds: a calibration file location that is settable and empty until
// a test sets it, so that no test can reach the device path; and a way to put the start-up
// accelerometer counter where months of samples would bring it.
#include <cstring>

#include "state.h"
#include "vgyro.h"

namespace {
char gPath[4096];
}

namespace velmor {

const char* CalibFilePath() { return gPath; }

}  // namespace velmor

extern "C" __attribute__((visibility("default"))) void velmor_test_set_calib_path(const char* path) {
    if (path == nullptr || std::strlen(path) >= sizeof gPath) {
        gPath[0] = '\0';
        return;
    }
    std::strcpy(gPath, path);
}

extern "C" __attribute__((visibility("default"))) void velmor_test_set_start_acc_err(int flag, int count) {
    velmor::StartAccErrFlag = flag;
    velmor::StartAccErrCount = count;
}
