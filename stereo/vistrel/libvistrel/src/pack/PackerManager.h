// Runs the three packers in their fixed orders: XMP, customized data, then the JPEG
// that holds them when packing; the JPEG first, then XMP and customized data when
// unpacking.
#pragma once

#include "pack/PackInfo.h"

namespace stereo {

class PackerManager {
public:
    // Packs the record; returns its packedJpgBuf (empty when nothing could be packed).
    static StereoBuffer pack(PackInfo* packInfo);
    // A new work record filled from the file; the caller owns it. Without `withXmp` the
    // XMP packets are not taken out of the file (a read whose record holds none of them).
    static PackInfo* unpack(StereoBuffer& file, bool withXmp = true);
    // The same for a rewrite: the customized payloads stay packed (no map is made and
    // nothing of them is copied), and packing keeps those of the tags the rewrite does
    // not store (see PackInfo::customizedMapHoldsChangesOnly). The extended packet is
    // assembled only for a rewrite that writes it; otherwise its payloads stay as they
    // are.
    static PackInfo* unpackForRewrite(StereoBuffer& file, bool withExtendedXmp);
};

}  // namespace stereo
