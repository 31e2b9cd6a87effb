#include "StereoBufferInfo.h"
#include "parser/TextForm.h"

namespace stereo {

std::string StereoBufferInfo::toString() const {
    return TextForm("StereoBufferInfo:")
        .line("jpsBuffer length = ", jpsBuffer.size)
        .line("maskBuffer length = ", maskBuffer.size)
        .str();
}

}  // namespace stereo
