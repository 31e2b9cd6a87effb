// One stereo capture as the camera hands it over: the main JPEG, the JSON capture
// configuration and the raw products of the stereo pipeline.
#pragma once

#include <string>

#include "StereoBuffer.h"

namespace stereo {

class StereoCaptureInfo {
public:
    virtual ~StereoCaptureInfo() = default;

    std::string debugDir;
    StereoBuffer jpgBuffer;
    StereoBuffer jpsBuffer;
    StereoBuffer jsonBuffer;
    StereoBuffer clearImage;
    StereoBuffer depthMap;
    StereoBuffer ldc;
    StereoBuffer depthBuffer;
    StereoBuffer debugBuffer;

    std::string toString() const;
};

}  // namespace stereo
