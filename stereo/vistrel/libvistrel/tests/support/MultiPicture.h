// Photos that carry more than one image or data after their image: MPF photos (an APP2
// index of the images, a first image followed by the others) and motion photos (a video
// after the image's EOI). A reader of MPF indexes of its own checks where they point.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TempDir.h"

namespace stereo {
namespace testing {

struct MpEntry {
    uint32_t attribute = 0;
    uint32_t size = 0;
    uint32_t offset = 0;  // from the index's byte-order mark; 0 for the first image
};

// The payload of an MPF APP2 segment: "MPF\0", a TIFF header in the given byte order,
// one IFD with the version, the number of images and the MP entries, then the entries.
Bytes mpfPayload(const std::vector<MpEntry>& entries, bool littleEndian);

// `first` with an MPF index after its leading APP0/APP1 segments (or at offset `indexAt`
// of `first`, a segment's start, when it is not 0), followed by `others`: the index gives
// the size of the first image and where each of the others starts, then the `extra`
// entries as they are.
Bytes multiPicture(const Bytes& first, const std::vector<Bytes>& others, bool littleEndian,
                   const std::vector<MpEntry>& extra = {}, size_t indexAt = 0);

// An image as the first MPF index of a file places it: start in the file and size.
struct MpImage {
    uint64_t start = 0;
    uint64_t size = 0;
};
// Empty when the file has no index this reader understands.
std::vector<MpImage> mpImages(const Bytes& jpeg);
// The bytes of image `index` (from 0); empty when the index places it outside the file.
Bytes mpImage(const Bytes& jpeg, size_t index);
// The payload of the file's first MPF APP2 segment; empty when none.
Bytes mpfSegment(const Bytes& jpeg);
// Where the byte-order mark of that segment's index is in the file (offsets in the index
// count from there); 0 when there is none.
size_t mpfBase(const Bytes& jpeg);

// An MP4-shaped blob: an "ftyp" box and an "mdat" box of `dataSize` patterned bytes (which
// hold FF D9 and FF D8 pairs, as video does).
Bytes mp4Blob(size_t dataSize, uint32_t seed);

}  // namespace testing
}  // namespace stereo
