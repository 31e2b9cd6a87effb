// What a parser's serialize() hands to the packer: the two XMP packets and the map of
// customized payloads.
#pragma once

#include <string>

#include "pack/PackInfo.h"

namespace stereo {

struct SerializedInfo {
    StereoBuffer standardXmpBuf;
    StereoBuffer extendedXmpBuf;
    CustomizedBufMap* customizedBufMap = nullptr;  // not owned by the SerializedInfo
    // Set when a packet above is written anew over a packet of the photo that could not
    // be read: why it was not read. Written, the new packet would drop all it holds.
    std::string standardXmpUnread;
    std::string extendedXmpUnread;
};

}  // namespace stereo
