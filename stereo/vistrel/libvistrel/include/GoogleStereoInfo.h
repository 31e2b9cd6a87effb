// Focus settings, clear image and depth map of a photo in Google's depth-map XMP schemas
// (GFocus, GImage, GDepth).
#pragma once

#include <string>

#include "StereoBuffer.h"

namespace stereo {

class GoogleStereoInfo {
public:
    virtual ~GoogleStereoInfo() = default;

    std::string debugDir;
    double focusBlurAtInfinity = 0;
    double focusFocalDistance = 0;
    double focusFocalPointX = 0;
    double focusFocalPointY = 0;
    std::string imageMime;
    std::string depthFormat;
    double depthNear = 0;
    double depthFar = 0;
    std::string depthMime;
    StereoBuffer clearImage;  // GImage:Data, decoded
    StereoBuffer depthMap;    // GDepth:Data, decoded

    std::string toString() const;
};

}  // namespace stereo
