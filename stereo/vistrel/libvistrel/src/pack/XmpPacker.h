// Converts between XMP packets and APP1 payloads: one standard-XMP payload (signature,
// NUL, packet) and the extended packet split into parts of at most 65383 bytes, each
// behind a 75-byte header with the packet's MD5, its full length and the part's offset.
#pragma once

#include <string>

#include "pack/IPacker.h"

namespace stereo {

class XmpPacker : public IPacker {
public:
    explicit XmpPacker(PackInfo* packInfo) : IPacker(packInfo) {}

    void pack() override;
    void unpack() override;
    // The standard packet alone: the packet of the photo's standard segment, or of the
    // model of its several segments (see StandardXmpMerge).
    void unpackStandard();

    // A new standard-XMP payload holding `packet`; empty when it cannot describe one.
    static StereoBuffer standardPayload(const StereoBuffer& packet);

    // The extended-XMP payloads of `extendedXmp` in part order; the caller owns the list.
    BufferList* makeExtXmpData(const StereoBuffer& extendedXmp);
    // `out` receives a new 75-byte header.
    void getXmpCommonHeader(const std::string& guid, int fullLength, int partIndex, StereoBuffer& out);
};

}  // namespace stereo
