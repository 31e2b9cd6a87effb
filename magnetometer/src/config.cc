// Parameters, the soft-iron matrix and the calibration file.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "log_texts.h"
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

// Writes all of buf, retrying interrupted and partial writes.
bool WriteAll(int fd, const char* buf, size_t len) {
    while (len > 0) {
        const ssize_t n = write(fd, buf, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        buf += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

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
    // A link at the path is refused: the library never writes through one, so it could
    // only feed foreign content as calibration.
    const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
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

    // Non-finite numbers or a radius that is not positive are no calibration at all.
    bool valid = values[3] > 0.0f;
    for (float v : values) valid = valid && std::isfinite(v);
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

    // The line goes to a temporary file beside the calibration, which then replaces it
    // in one rename: the file is never left half-written.
    char temp[4096];
    const int len = std::snprintf(temp, sizeof temp, "%s.tmp", path);
    int fd = -1;
    if (len > 0 && static_cast<size_t>(len) < sizeof temp) {
        unlink(temp);  // a stale temporary (or anything planted there)
        fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0660);
    }
    if (fd < 0) {
        VELMOR_LOGE(TXT_OPEN_FAIL, "SaveDataInFile", path);
        return -1;
    }

    char line[kLineBufferSize];
    std::memset(line, 0, sizeof line);
    std::snprintf(line, sizeof line, "%f %f %f %f\r\n", offset[0], offset[1], offset[2], *radius);
    bool ok = WriteAll(fd, line, std::strlen(line));
    ok = ok && fsync(fd) == 0;
    ok = (close(fd) == 0) && ok;
    ok = ok && rename(temp, path) == 0;
    if (!ok) {
        unlink(temp);
        return -1;
    }
    VELMOR_LOGE(TXT_SAVE_66666);
    return fd;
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
