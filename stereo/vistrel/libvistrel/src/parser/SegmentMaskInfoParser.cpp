#include "SegmentMaskInfo.h"
#include "parser/TextForm.h"

namespace stereo {

std::string SegmentMaskInfo::toString() const {
    return TextForm("SegmentMaskInfo:")
        .line("maskWidth  = ", maskWidth)
        .line("maskHeight = ", maskHeight)
        .line("segmentX = ", segmentX)
        .line("segmentY = ", segmentY)
        .line("segmentLeft = ", segmentLeft)
        .line("segmentTop = ", segmentTop)
        .line("segmentRight = ", segmentRight)
        .line("segmentBottom = ", segmentBottom)
        .line("maskBuffer length = ", maskBuffer.size)
        .str();
}

}  // namespace stereo
