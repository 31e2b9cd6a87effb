// Converts between the map of named data buffers and APP15 payloads: each buffer is
// split into parts of at most 65446 bytes, each behind a 12-byte header holding the
// buffer's total length (big-endian), its 7-character tag and the part's serial number.
#pragma once

#include <string>

#include "pack/IPacker.h"

namespace stereo {

class CustomizedDataPacker : public IPacker {
public:
    explicit CustomizedDataPacker(PackInfo* packInfo) : IPacker(packInfo) {}

    void pack() override;
    void unpack() override;

    // The payloads of one buffer in part order; the caller owns the list. A type that is
    // not 7 characters long is cut or padded with NUL bytes to 7.
    BufferList* pack(const StereoBuffer& data, const std::string& type);
};

}  // namespace stereo
