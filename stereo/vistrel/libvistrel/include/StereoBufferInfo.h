// The raw products of a stereo capture kept only as APP15 payloads: the JPS image and
// its mask.
#pragma once

#include <string>

#include "StereoBuffer.h"

namespace stereo {

class StereoBufferInfo {
public:
    virtual ~StereoBufferInfo() = default;

    std::string debugDir;
    StereoBuffer jpsBuffer;   // payload "JPSDATA"
    StereoBuffer maskBuffer;  // payload "JPSMASK"

    std::string toString() const;
};

}  // namespace stereo
