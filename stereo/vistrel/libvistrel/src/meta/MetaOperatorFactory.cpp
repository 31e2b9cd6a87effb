/*
 * Turns an operator type number into a new heap-allocated operator, which the caller must delete
 * after checking it for null.
 */
#include "meta/MetaOperatorFactory.h"

#include "meta/CustomizedMetaOperator.h"
#include "meta/XmpMetaOperator.h"

namespace stereo {

IMetaOperator* MetaOperatorFactory::getOperatorInstance(int type, const StereoBuffer& xmpBuffer,
                                                        CustomizedBufMap* customizedMap) {
    // Each case passes on only the input its operator reads and drops the other.
    switch (type) {
        case XMP_OPERATOR: return new XmpMetaOperator(xmpBuffer);
        case CUSTOMIZED_OPERATOR: return new CustomizedMetaOperator(customizedMap);
        default: return nullptr;
    }
}

}  // namespace stereo
