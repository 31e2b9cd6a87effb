#include "util/FileBytes.h"

#include "util/Utils.h"

namespace stereo {

FileBytes::FileBytes(const std::string& path) {
    Utils::readRegularFile(path, [this](uint32_t size) {
        mBytes = ReservedBytes(size);  // not cleared: the read fills it
        return mBytes.data();
    }, mView);
}

}  // namespace stereo
