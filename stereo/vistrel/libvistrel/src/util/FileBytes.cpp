#include "util/FileBytes.h"

#include "util/Utils.h"

namespace stereo {

FileBytes::FileBytes(const std::string& path) {
    Utils::readRegularFile(path, [this](uint32_t size) {
        mBytes.reset(new uint8_t[size > 0 ? size : 1]);  // not cleared: the read fills it
        return mBytes.get();
    }, mView);
}

}  // namespace stereo
