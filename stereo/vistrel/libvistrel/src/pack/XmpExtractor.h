// Takes XMP packets out of APP1 payloads, checking every size before a byte is used:
// the standard packet follows its 29-byte signature, the extended packet is the data of
// its parts after their 75-byte headers, each placed at the offset its header gives.
#pragma once

#include <string>

#include "pack/PackInfo.h"

namespace stereo {

class XmpExtractor {
public:
    // The packet of a standard-XMP payload, as a view of the payload's bytes; false
    // (and `out` unchanged) for a payload shorter than its signature and NUL.
    static bool standardPacket(const StereoBuffer& payload, StereoBuffer& out);

    // The GUID that a standard packet names as its extended packet
    // (xmpNote:HasExtendedXMP, 32 hexadecimal digits), as the toolkit reads it; empty
    // when it names none or when the packet is not read at all (see XmpPacketScan). A
    // packet whose text does not hold the property's name is not parsed.
    static std::string namedGuid(const StereoBuffer& standardPacket);

    // The extended packet of the parts whose GUID is `guid` (or, when `guid` is empty,
    // the first part's), in a new arena buffer as long as the full length of that first
    // part, each part's data at its own offset. Parts shorter than their header or of
    // another GUID are skipped; data past the full length is cut. A packet with bytes no
    // part covers is incomplete, and a full length of 2 GiB or more, or larger than
    // `limit` (the file that holds the parts), is impossible: both give an empty packet
    // (logged). Always sets `out`.
    static void extendedPacket(const BufferList& parts, const std::string& guid, uint32_t limit,
                                   StereoBuffer& out);
};

}  // namespace stereo
