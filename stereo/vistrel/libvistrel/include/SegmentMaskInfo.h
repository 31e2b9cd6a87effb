// Segmentation of the subject of a stereo photo: mask size, reference point, bounding
// box and the mask bytes.
#pragma once

#include <cstdint>
#include <string>

#include "StereoBuffer.h"

namespace stereo {

class SegmentMaskInfo {
public:
    virtual ~SegmentMaskInfo() = default;

    std::string debugDir;
    int32_t maskWidth = 0;
    int32_t maskHeight = 0;
    int32_t segmentX = 0;
    int32_t segmentY = 0;
    int32_t segmentLeft = 0;
    int32_t segmentTop = 0;
    int32_t segmentRight = 0;
    int32_t segmentBottom = 0;
    StereoBuffer maskBuffer;

    std::string toString() const;
};

}  // namespace stereo
