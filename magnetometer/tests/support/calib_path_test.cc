// Calibration file location of the test variant: settable, empty until a test sets it,
// so that no test can reach the device path.
#include <cstring>

#include "state.h"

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
