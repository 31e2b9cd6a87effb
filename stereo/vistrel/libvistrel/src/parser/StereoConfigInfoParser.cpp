#include "StereoConfigInfo.h"
#include "parser/TextForm.h"

namespace stereo {

std::string FocusInfo::toString() const {
    // One line: (left,top,right,bottom|type).
    return "FocusInfo:(left,top,right,bottom|type): (" + std::to_string(focusLeft) + "," +
           std::to_string(focusTop) + "," + std::to_string(focusRight) + "," + std::to_string(focusBottom) + "|" +
           std::to_string(focusType) + ")";
}

std::string FaceDetectionInfo::toString() const {
    return TextForm("FaceDetectionInfo:")
        .line("faceLeft = ", faceLeft)
        .line("faceTop = ", faceTop)
        .line("faceRight = ", faceRight)
        .line("faceBottom = ", faceBottom)
        .line("faceRip = ", faceRip)
        .str();
}

std::string StereoConfigInfo::toString() const {
    TextForm text("StereoConfigInfo:");
    text.line("jpsWidth  = ", jpsWidth)
        .line("jpsHeight = ", jpsHeight)
        .line("maskWidth = ", maskWidth)
        .line("maskHeight = ", maskHeight)
        .line("posX = ", posX)
        .line("posY = ", posY)
        .line("viewWidth = ", viewWidth)
        .line("viewHeight = ", viewHeight)
        .line("imageOrientation = ", imageOrientation)
        .line("depthOrientation = ", depthOrientation)
        .line("mainCamPos = ", mainCamPos)
        .line("touchCoordX1st = ", touchCoordX1st)
        .line("touchCoordY1st = ", touchCoordY1st)
        .line("faceCount = ", faceCount);
    if (focusInfo != nullptr) text.line("", focusInfo->toString());
    else text.line("focusInfo == null", "");
    text.line("dofLevel = ", dofLevel)
        .line("convOffset = ", convOffset)
        .line("ldcWidth = ", ldcWidth)
        .line("ldcHeight = ", ldcHeight)
        .line("ldcBuffer length = ", ldcBuffer.size)
        .line("clearImage length = ", clearImage.size)
        .line("isFace = ", isFace)
        .line("faceRatio = ", faceRatio)
        .line("curDac = ", curDac)
        .line("minDac = ", minDac)
        .line("maxDac = ", maxDac);
    if (fdInfoArray == nullptr) {
        text.line("fdInfoArray = null", "");
    } else {
        for (size_t i = 0; i < fdInfoArray->size(); ++i) {
            const FaceDetectionInfo* face = (*fdInfoArray)[i];
            const std::string label = "fdInfoArray[" + std::to_string(i) + "] = ";
            text.line(label.c_str(), face != nullptr ? face->toString() : std::string("null"));
        }
    }
    return text.str();
}

}  // namespace stereo
