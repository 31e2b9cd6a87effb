// Looks up and stores customized payloads by name in a map: the caller's map when it is non-empty,
// otherwise one made here and freed here unless serialize() hands it out.
#define LOG_TAG "Vistrel/CustomizedMeta"

#include "meta/CustomizedMeta.h"

#include <log/log.h>

namespace stereo {

CustomizedMeta::CustomizedMeta(CustomizedBufMap* customizedMap)
    : custData(customizedMap), mOwnsMap(false) {
    // A map that is given but empty is not used, so writes go to the new map and the caller's map
    // stays untouched.
    if (custData == nullptr || custData->empty()) {
        custData = new CustomizedBufMap;
        mOwnsMap = true;
    }
}

CustomizedMeta::~CustomizedMeta() {
    if (mOwnsMap) delete custData;
}

bool CustomizedMeta::getPropertyBuffer(const std::string& name, StereoBuffer& out) const {
    if (custData == nullptr) {
        ALOGE("pCustData is nullptr, can not get property buffer");
        return false;
    }
    const auto it = custData->find(name);
    if (it == custData->end()) {
        ALOGW("can not find property");
        return false;
    }
    out = it->second;
    return true;
}

void CustomizedMeta::setPropertyBuffer(const std::string& name, StereoBuffer& value) {
    if (custData == nullptr) {
        ALOGE("pCustData is nullptr, can not set property buffer");
        return;
    }
    (*custData)[name] = value;
}

CustomizedBufMap* CustomizedMeta::serialize() {
    // After this call the destructor no longer frees the map; whoever receives it does.
    mOwnsMap = false;
    return custData;
}

}  // namespace stereo
