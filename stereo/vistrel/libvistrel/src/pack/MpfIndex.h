// The index of an MPF photo (an APP2 segment "MPF\0" with a TIFF-style IFD) gives the
// size of the first image and where each further image starts, counted from the
// index's byte-order mark. Packing moves the segment and resizes the first image, while
// the further images, which follow the first image's EOI, are carried over as they are;
// this keeps the index pointing at them.
#pragma once

#include "StereoBuffer.h"

namespace stereo {

class MpfIndex {
public:
    // `packed` was made from `source`: it holds a copy of the source's first MPF segment
    // (if any) and ends with the source's bytes from `sourceTail` on, unchanged. The
    // copy's entries are updated in `packed`: an image that started in those bytes starts
    // where they now are, and the first image's size changes by as much as their start
    // moved. An index that cannot be read whole is left as it was, and so is an entry that
    // points anywhere else; both are logged. Nothing is done for a photo without an index.
    static void follow(const StereoBuffer& source, int sourceTail, const StereoBuffer& packed);
};

}  // namespace stereo
