#include "util/FileBytes.h"

#include "util/LargePages.h"
#include "util/Utils.h"

namespace stereo {

FileBytes::FileBytes(const std::string& path) {
    Utils::readRegularFile(path, [this](uint32_t size) {
        mBytes.reset(LargePages::allocate(size));  // not cleared: the read fills it
        return mBytes.get();
    }, mView);
}

void FileBytes::Release::operator()(uint8_t* data) const noexcept { LargePages::release(data); }

}  // namespace stereo
