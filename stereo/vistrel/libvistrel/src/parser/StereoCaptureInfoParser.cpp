#include "StereoCaptureInfo.h"
#include "parser/TextForm.h"

namespace stereo {

std::string StereoCaptureInfo::toString() const {
    return TextForm("~StereoCaptureInfo:")
        .line("jpgBuffer length = ", jpgBuffer.size)
        .line("jpsBuffer length = ", jpsBuffer.size)
        .line("jsonBuffer length = ", jsonBuffer.size)
        .line("clearImage length = ", clearImage.size)
        .line("depthMap length = ", depthMap.size)
        .line("depthBuffer length = ", depthBuffer.size)
        .line("ldc length = ", ldc.size)
        .line("debugBuffer length = ", debugBuffer.size)
        .str();
}

}  // namespace stereo
