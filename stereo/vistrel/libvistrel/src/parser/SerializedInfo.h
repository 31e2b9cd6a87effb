// What a parser's serialize() hands to the packer: the two XMP packets and the map of
// customized payloads.
#pragma once

#include "pack/PackInfo.h"

namespace stereo {

struct SerializedInfo {
    StereoBuffer standardXmpBuf;
    StereoBuffer extendedXmpBuf;
    CustomizedBufMap* customizedBufMap = nullptr;  // not owned by the SerializedInfo
};

}  // namespace stereo
