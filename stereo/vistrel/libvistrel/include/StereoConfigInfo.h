// Refocus configuration of a stereo photo: stereo pair geometry, touch point, faces,
// focus rectangle, depth of field, focus DAC values, the LDC buffer and the clear image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "StereoBuffer.h"

namespace stereo {

struct FocusInfo {
    int32_t focusType = 0;
    int32_t focusTop = 0;
    int32_t focusLeft = 0;
    int32_t focusRight = 0;
    int32_t focusBottom = 0;

    std::string toString() const;
};

struct FaceDetectionInfo {
    int32_t faceLeft = 0;
    int32_t faceTop = 0;
    int32_t faceRight = 0;
    int32_t faceBottom = 0;
    int32_t faceRip = 0;  // rotation in plane

    std::string toString() const;
};

class StereoConfigInfo {
public:
    StereoConfigInfo() = default;
    // Owns `focusInfo`, the face vector and its entries.
    virtual ~StereoConfigInfo() {
        delete focusInfo;
        focusInfo = nullptr;
        if (fdInfoArray != nullptr) {
            for (FaceDetectionInfo* face : *fdInfoArray) delete face;
            delete fdInfoArray;
            fdInfoArray = nullptr;
        }
    }
    StereoConfigInfo(const StereoConfigInfo&) = delete;
    StereoConfigInfo& operator=(const StereoConfigInfo&) = delete;

    std::string debugDir;
    int32_t jpsWidth = 0;
    int32_t jpsHeight = 0;
    int32_t maskWidth = 0;
    int32_t maskHeight = 0;
    int32_t posX = 0;
    int32_t posY = 0;
    int32_t viewWidth = 0;
    int32_t viewHeight = 0;
    int32_t imageOrientation = 0;
    int32_t depthOrientation = 0;
    int32_t mainCamPos = 0;
    int32_t touchCoordX1st = 0;
    int32_t touchCoordY1st = 0;
    int32_t faceCount = 0;
    FocusInfo* focusInfo = nullptr;
    std::vector<FaceDetectionInfo*>* fdInfoArray = nullptr;
    int32_t dofLevel = 0;
    float convOffset = 0;
    int32_t ldcWidth = 0;
    int32_t ldcHeight = 0;
    StereoBuffer ldcBuffer;
    StereoBuffer clearImage;
    bool isFace = false;
    float faceRatio = 0;
    int32_t curDac = 0;
    int32_t minDac = 0;
    int32_t maxDac = 0;

    std::string toString() const;
};

}  // namespace stereo
