// Takes XMP packets out of APP1 payloads, checking every size before a byte is copied:
// the standard packet follows its 29-byte signature, the extended packet is the data of
// its parts after their 75-byte headers, joined in file order.
#pragma once

#include "pack/PackInfo.h"

namespace stereo {

class XmpExtractor {
public:
    // The packet of a standard-XMP payload; false (and `out` unchanged) for a payload
    // shorter than its signature and NUL.
    static bool standardPacket(const StereoBuffer& payload, StereoBuffer& out);
    // The extended packet of the parts; parts shorter than their header are skipped.
    static bool extendedPacket(const BufferList& parts, StereoBuffer& out);
};

}  // namespace stereo
