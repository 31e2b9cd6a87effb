// Work record of one pack or unpack, shared by the three packers. It owns the map and
// the two payload lists it points to; buffer bytes belong to the arena or the client.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "StereoBuffer.h"

namespace stereo {

using CustomizedBufMap = std::map<std::string, StereoBuffer>;
using BufferList = std::vector<StereoBuffer>;

class PackInfo {
public:
    PackInfo() = default;
    virtual ~PackInfo();
    PackInfo(const PackInfo&) = delete;
    PackInfo& operator=(const PackInfo&) = delete;

    // Take ownership of a new map or list; the one held before is deleted unless it is
    // the same object.
    void setCustomizedBufMap(CustomizedBufMap* map);
    void setExtendedXmpArray(BufferList* list);
    void setCustomizedArray(BufferList* list);

    StereoBuffer unpackedJpgBuf;
    StereoBuffer unpackedBlurImageBuf;
    StereoBuffer unpackedStandardXmpBuf;
    StereoBuffer unpackedExtendedXmpBuf;
    CustomizedBufMap* unpackedCustomizedBufMap = nullptr;
    StereoBuffer packedJpgBuf;
    StereoBuffer packedStandardXmpBuf;
    BufferList* packedExtendedXmpBufArray = nullptr;
    BufferList* packedCustomizedBufArray = nullptr;
    // The payloads of every standard-XMP segment of the file, in file order; with more
    // than one, packedStandardXmpBuf is the payload of their model (see
    // StandardXmpMerge).
    BufferList packedStandardXmpSegments;
    // Why a standard segment could not be read, or several could not be merged; empty
    // when every one was read. A rewrite, which writes them as one, then leaves the photo
    // as it was.
    std::string standardXmpUnread;

    // Set for a rewrite whose customized payloads were left packed: the map then holds
    // only the buffers the rewrite stores, and packing keeps the photo's own payloads
    // of every other tag.
    bool customizedMapHoldsChangesOnly = false;
};

}  // namespace stereo
