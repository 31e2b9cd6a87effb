// Depth information of a stereo photo: meta and depth buffer sizes, last touch point,
// depth map and the depth and debug buffers.
#pragma once

#include <cstdint>
#include <string>

#include "StereoBuffer.h"

namespace stereo {

class StereoDepthInfo {
public:
    virtual ~StereoDepthInfo() = default;

    std::string debugDir;
    int32_t metaBufferWidth = 0;
    int32_t metaBufferHeight = 0;
    int32_t touchCoordXLast = 0;
    int32_t touchCoordYLast = 0;
    int32_t depthOfFieldLast = 0;
    int32_t depthBufferWidth = 0;
    int32_t depthBufferHeight = 0;
    StereoBuffer depthBuffer;
    int32_t depthMapWidth = 0;
    int32_t depthMapHeight = 0;
    StereoBuffer depthMap;
    StereoBuffer debugBuffer;

    std::string toString() const;
};

}  // namespace stereo
