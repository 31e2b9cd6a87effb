// MD5 (RFC 1321), as extended XMP names its packet, in a way that works
// at any moment of the process's life: the crypto library cleans up its state when the
// process exits, while other threads may still be saving photos.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace stereo {

class Md5 {
public:
    using Digest = std::array<uint8_t, 16>;
    static Digest digest(const uint8_t* data, size_t size);
};

}  // namespace stereo
