// Base64 with the standard alphabet and '=' padding, as XMP stores binary properties.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "StereoBuffer.h"
#include "buffer/ReservedBytes.h"

namespace stereo {

class Base64 {
public:
    // Encodes `size` bytes; a line feed follows every 76 characters when more follow.
    static std::string encode(const uint8_t* data, size_t size);
    // The same text, ended by a NUL, in bytes taken from the reserve: a large value on
    // its way to the toolkit (see ReservedBytes.h).
    static ReservedBytes encodeReserved(const uint8_t* data, size_t size);
    // Decodes exactly `length` characters of `text`. Space, tab, CR and LF are skipped;
    // any other foreign byte, a misplaced '=' or a character count that is not a
    // multiple of 4 fails. On success `out` is a new arena buffer of the decoded bytes;
    // on failure it is left alone.
    static bool decode(const char* text, size_t length, StereoBuffer& out);
};

}  // namespace stereo
