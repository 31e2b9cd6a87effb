// A parser moves one kind of record in and out of a photo's metadata.
#pragma once

#include "parser/SerializedInfo.h"

namespace stereo {

// The empty buffer parsers hand to operators that take no packet.
extern const StereoBuffer INVALID_BUFFER;

class IParser {
public:
    virtual ~IParser() = default;
    // Fills the record from the metadata.
    virtual void read() = 0;
    // Stores the record into the metadata.
    virtual void write() = 0;
    // What write() produced, for the packer; the caller owns the result (not its map).
    virtual SerializedInfo* serialize() = 0;
};

}  // namespace stereo
