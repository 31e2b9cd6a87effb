// What the test variant adds: a calibration file location that is settable and empty until
// a test sets it, so that no test can reach the device path; a way to put the start-up
// accelerometer counter where months of samples would bring it; and a hook that runs in a
// replacing save just before the rename, to stop or end a saver there.
#include <cstring>

#include "state.h"
#include "vgyro.h"

namespace {
char gPath[4096];
void (*gBeforeReplace)(const char* temp);
}

namespace velmor {

const char* CalibFilePath() { return gPath; }

void BeforeCalibReplace(const char* temp) {
    if (gBeforeReplace != nullptr) gBeforeReplace(temp);
}

}  // namespace velmor

// Runs `hook` with the temporary file's path in every replacing save of this copy, once
// the temporary is complete and before it is renamed; null runs nothing.
extern "C" __attribute__((visibility("default"))) void velmor_test_set_before_replace(void (*hook)(const char*)) {
    gBeforeReplace = hook;
}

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
