// Makes metadata operators by number.
#pragma once

#include "meta/IMetaOperator.h"
#include "pack/PackInfo.h"

namespace stereo {

class MetaOperatorFactory {
public:
    enum : int { XMP_OPERATOR = 0, CUSTOMIZED_OPERATOR = 1 };

    // A new operator owned by the caller: type 0 over the XMP packet (the map ignored),
    // type 1 over the customized map (the packet ignored); null for any other type.
    static IMetaOperator* getOperatorInstance(int type, const StereoBuffer& xmpBuffer,
                                              CustomizedBufMap* customizedMap);
};

}  // namespace stereo
