// One stage of the packing pipeline; works on the PackInfo it was built with.
#pragma once

#include <stdexcept>

#include "pack/PackInfo.h"

namespace stereo {

class IPacker {
public:
    virtual ~IPacker() = default;
    virtual void pack() = 0;
    virtual void unpack() = 0;

protected:
    explicit IPacker(PackInfo* packInfo) : pPackInfo(packInfo) {
        if (packInfo == nullptr) throw std::invalid_argument("pack info can not be null");
    }
    PackInfo* pPackInfo;
};

}  // namespace stereo
