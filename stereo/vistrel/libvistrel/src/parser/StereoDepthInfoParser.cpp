#include "StereoDepthInfo.h"
#include "parser/TextForm.h"

namespace stereo {

std::string StereoDepthInfo::toString() const {
    return TextForm("StereoDepthInfo:")
        .line("metaBufferWidth  = ", metaBufferWidth)
        .line("metaBufferHeight = ", metaBufferHeight)
        .line("touchCoordXLast = ", touchCoordXLast)
        .line("touchCoordYLast = ", touchCoordYLast)
        .line("depthOfFieldLast = ", depthOfFieldLast)
        .line("depthBufferWidth = ", depthBufferWidth)
        .line("depthBufferHeight = ", depthBufferHeight)
        .line("depthMapWidth = ", depthMapWidth)
        .line("depthMapHeight = ", depthMapHeight)
        .line("depthBuffer length = ", depthBuffer.size)
        .line("depthMap length = ", depthMap.size)
        .line("debugBuffer length = ", debugBuffer.size)
        .str();
}

}  // namespace stereo
