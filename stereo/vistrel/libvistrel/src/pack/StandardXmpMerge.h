// The standard-XMP segments of one photo read as one model. Some writers append a
// segment instead of replacing the one there, so every segment counts: the model holds
// every property of every segment, and where two segments hold the same property (a
// top-level one: a whole array or struct), the later segment's value wins. A photo with
// one segment is left as it is.
//
// The model of several segments is made by the toolkit: each readable segment is parsed,
// loses the properties a later segment holds, and is serialized; the descriptions of all
// of them, in one packet, are parsed together and serialized as one packet. The segments
// together must pass the bounded scan (see XmpPacketScan) as one packet would, so that a
// photo of many segments costs the toolkit no more than a photo of one.
#pragma once

#include "pack/PackInfo.h"

namespace stereo {

class StandardXmpMerge {
public:
    // For a record whose file holds several standard segments (packedStandardXmpSegments),
    // packedStandardXmpBuf becomes the payload of their model: the segment's own payload
    // when only one of them holds more than whitespace and reads, else a new payload of
    // the merged packet. A segment that cannot be read (refused by the bounded scan or
    // by the toolkit) is left out; segments that the scan refuses together, or that do
    // not merge, give the last of them. standardXmpUnread then says why, so that reads
    // take what could be read and a rewrite leaves the photo as it was. Anything else
    // leaves the record as it is.
    static void apply(PackInfo& packInfo);
};

}  // namespace stereo
