// What the test variant adds: a calibration file location that is settable and empty until
// a test sets it, so that no test can reach the device path; a way to put the start-up
// accelerometer counter where months of samples would bring it; and hooks that run at the
// steps of a replacing save, to stop or end a saver there, or to run another save.
#include <cstring>

#include "state.h"
#include "vgyro.h"

namespace {
char gPath[4096];
constexpr int kSaveSteps = velmor::kStepBeforeRename + 1;
void (*gSaveHooks[kSaveSteps])(const char* path);
}

namespace velmor {

const char* CalibFilePath() { return gPath; }

void AtCalibSaveStep(CalibSaveStep step, const char* path) {
    if (gSaveHooks[step] != nullptr) gSaveHooks[step](path);
}

}  // namespace velmor

// Runs `hook` with the step's path at `step` (a velmor::CalibSaveStep) of every replacing
// save of this copy; null runs nothing.
extern "C" __attribute__((visibility("default"))) void velmor_test_set_save_hook(int step, void (*hook)(const char*)) {
    if (step >= 0 && step < kSaveSteps) gSaveHooks[step] = hook;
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
