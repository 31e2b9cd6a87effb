// Parameters, the soft-iron matrix and the calibration file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log_texts.h"
#include "replace/Replacement.h"
#include "state.h"
#include "velmormag.h"

using namespace velmor;

namespace {

// Soft-iron correction, row-major; applied to a raw sample as a row vector on the left.
const float kSoftIron[9] = {
    0.99921f, 0.11521f, -0.10464f,  //
    0.03957f, 0.85821f, 0.44713f,   //
    -0.00219f, -0.00912f, 0.75018f,
};

constexpr int kLineBufferSize = 1024;

// Saves go through the replace component, with the library's own temporary names
// ("<name>.tmp." and 16 hexadecimal digits) and its save steps as hooks. A new file is for
// its user and group only; a link at the path is replaced by the file, its target left alone.
static_assert(kStepTempMade == static_cast<int>(replace::Step::kTemporaryMade) &&
                  kStepLeftoverChecked == static_cast<int>(replace::Step::kLeftoverChecked) &&
                  kStepBeforeRename == static_cast<int>(replace::Step::kBeforeRename),
              "the save steps are the component's");
void OnSaveStep(replace::Step step, const char* path, void*) {
    AtCalibSaveStep(static_cast<CalibSaveStep>(step), path);
}

// The most a save waits for its turn with another in-place writer of the file: it runs on
// the sensor thread.
constexpr int kTurnWaitMs = 200;

// The data is synced before the rename (a power cut never leaves a partly written
// calibration under the name), but not the folder after it: that sync would add about a
// fifth to the time of a save on the sensor thread, and a cut soon after a save can only
// bring back the calibration before it, whole.

replace::Settings CalibrationSaves() {
    replace::Settings settings({"", ".tmp."}, 0660, /*followLinks=*/false, /*syncFolder=*/false, OnSaveStep);
    settings.turnWaitMs = kTurnWaitMs;
    return settings;
}

// Results of a save: the descriptor number used (already closed), or one of these.
constexpr int kCannotOpen = -1;  // nothing was changed
constexpr int kFailed = -2;      // the write failed

}  // namespace

extern "C" {

int AlgoInitial(const float* /*matrix*/, const float params[8], const float thresholds[4],
                const int counts[4]) {
    VELMOR_LOGE(TXT_VERSION);
    float matrix[9] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    float para[4] = {0.0f, 0.0f, 0.0f, 0.5f};
    SetMagSensorPara(matrix, para);
    std::memcpy(dSoftIronMatrix, matrix, sizeof dSoftIronMatrix);

    if (para[0] == 0.0f && para[1] == 0.0f && para[2] == 0.0f) {
        iMagAccuracy = 0;
        if (LogProgress()) VELMOR_LOGE(TXT_INIT_START01, 0);
    } else {
        // A stored offset counts as a full calibration.
        dSphereRadius = para[3];
        iMagAccuracy = 3;
        for (int i = 0; i < 3; ++i) dSphereOffset[i] = para[i];
        if (LogProgress()) VELMOR_LOGE(TXT_QUALITY_3_1, 3);
        BackupCalPara();
    }

    iCalMinCount = static_cast<int>(params[0]);
    iCalGoodCount = static_cast<int>(params[1]);
    iCalFullCount = static_cast<int>(params[2]);
    dSpacingFirst = params[3];
    dSpacingSecond = params[4];
    dRatioMin = params[5];
    dRatioMax = params[6];
    dMaxSpacing = params[7];
    dAccVarSaturation = thresholds[0];
    dMagVarStuck = thresholds[1];
    dAccVarStill = thresholds[2];
    iSampleRate = 1000 / counts[0];
    iHeadingMedianLen = counts[1];
    iHeadingMeanLen = counts[2];
    return 1;
}

int SetMagSensorPara(float matrix[9], float para[4]) {
    float values[4] = {0.0f, 0.0f, 0.0f, 0.5f};
    std::memcpy(matrix, kSoftIron, sizeof kSoftIron);
    VELMOR_LOGE(TXT_SETPARA_111);
    if (ReadDataFromFile(values) < 0) VELMOR_LOGE(TXT_LOAD_FAIL, "SetMagSensorPara");
    VELMOR_LOGE(TXT_SETPARA_2222);
    std::memcpy(para, values, sizeof values);
    return 0;
}

int ReadDataFromFile(float out[4]) {
    const char* path = CalibFilePath();
    // An empty path means there is no file. A link at the path is refused: the library
    // never writes through one, so it could only feed foreign content as calibration.
    // Only a regular file is read, and opening never waits (as it would on a FIFO).
    const int fd = path[0] != '\0' ? open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) : -1;
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) close(fd);
        VELMOR_LOGE(TXT_OPEN_FAIL, "ReadDataFromFile", path);
        return -1;
    }
    char text[kLineBufferSize + 1];
    const ssize_t n = read(fd, text, kLineBufferSize);
    close(fd);
    if (n <= 0) {
        VELMOR_LOGE(TXT_NO_DATA, "ReadDataFromFile", path);
        return -1;
    }
    text[n] = '\0';

    // Parse into a copy: places the text does not give keep the caller's values.
    float values[4] = {out[0], out[1], out[2], out[3]};
    std::sscanf(text, "%f %f %f %f\r\n", &values[0], &values[1], &values[2], &values[3]);

    // Non-finite numbers or a radius that is not positive are no calibration at all; so is
    // an offset that turns infinite when scaled for the callers, since the calibrated
    // field and the offset would read infinite, and the rotation vector NaN, for good.
    bool valid = values[3] > 0.0f;
    for (float v : values) valid = valid && std::isfinite(v);
    for (int i = 0; i < 3; ++i) valid = valid && std::isfinite(values[i] * kMagScale);
    if (!valid) {
        VELMOR_LOGE(TXT_INVALID_DATA, "ReadDataFromFile", path);
        return -1;
    }
    std::memcpy(out, values, sizeof values);
    return fd;
}

int SaveMagSensorPara(const float offset[3], const float* radius) {
    VELMOR_LOGE(TXT_SAVE_4444);
    if (SaveDataInFile(offset, radius) < 0) VELMOR_LOGE(TXT_SAVE_FAIL, "SaveMagSensorPara");
    return 1;
}

int SaveDataInFile(const float offset[3], const float* radius) {
    VELMOR_LOGE(TXT_SAVE_55555);
    const char* path = CalibFilePath();
    char line[kLineBufferSize];
    std::memset(line, 0, sizeof line);
    std::snprintf(line, sizeof line, "%f %f %f %f\r\n", offset[0], offset[1], offset[2], *radius);
    const size_t len = std::strlen(line);

    // The file is replaced through a temporary, which keeps its group, mode, ACL and
    // extended attributes; it is written in place only where a replace cannot keep it
    // (another user's file, several links, a folder that takes no temporary file). A
    // regular file that the caller may not write (as a plain write checks it) is left as
    // it is: the replacement needs only the folder's rights, and must not bypass the
    // file's. An empty path is no file; a directory, FIFO or other object at the path is
    // not written.
    int result = kCannotOpen;
    if (path[0] != '\0') {
        replace::Replacement save(CalibrationSaves());
        const replace::Way way = save.prepare(path);
        // An in-place write takes its turn with the file's other in-place writers, for a
        // bounded time: another process may hold the file locked.
        const int turn = way == replace::Way::kReplace || way == replace::Way::kInPlace ? save.takeTurn() : -1;
        if (turn == 0) {
            VELMOR_LOGE(way == replace::Way::kReplace ? TXT_SAVE_REPLACE : TXT_SAVE_IN_PLACE, "SaveDataInFile", path);
            result = save.save(line, len) == 0 ? save.descriptorUsed() : kFailed;
        } else if (turn == replace::kInUse) {
            VELMOR_LOGE(TXT_SAVE_IN_USE, "SaveDataInFile", path);
            result = kFailed;
        } else if (save.temporariesTaken()) {
            // Writing in place instead could be seen half-written.
            result = kFailed;
        }
    }
    if (result == kCannotOpen) VELMOR_LOGE(TXT_OPEN_FAIL, "SaveDataInFile", path);
    if (result < 0) return -1;
    VELMOR_LOGE(TXT_SAVE_66666);
    return result;
}

int SetOriSensorPara(float params[8], float thresholds[4], int counts[4]) {
    const float p[8] = {10.0f, 18.0f, 30.0f, 0.025f, 0.07f, 0.85f, 1.15f, 1.4f};
    const float t[4] = {0.1f, 2e-5f, 2e-4f, 1e-4f};
    const int c[4] = {20, 15, 10, 2};
    std::memcpy(params, p, sizeof p);
    std::memcpy(thresholds, t, sizeof t);
    std::memcpy(counts, c, sizeof c);
    return 1;
}

}  // extern "C"
