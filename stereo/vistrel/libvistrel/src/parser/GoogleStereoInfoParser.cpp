#include "GoogleStereoInfo.h"
#include "parser/TextForm.h"

namespace stereo {

std::string GoogleStereoInfo::toString() const {
    return TextForm("GoogleStereoInfo:", 15)
        .line("focusBlurAtInfinity = ", focusBlurAtInfinity)
        .line("focusFocalDistance = ", focusFocalDistance)
        .line("focusFocalPointX = ", focusFocalPointX)
        .line("focusFocalPointY = ", focusFocalPointY)
        .line("imageMime = ", imageMime)
        .line("depthFormat = ", depthFormat)
        .line("depthNear = ", depthNear)
        .line("depthFar = ", depthFar)
        .line("depthMime = ", depthMime)
        .line("clearImage length = ", clearImage.size)
        .line("depthMap length = ", depthMap.size)
        .str();
}

}  // namespace stereo
