#include "util/FileBytes.h"

#include "buffer/ArenaReserve.h"
#include "util/Utils.h"

namespace stereo {

FileBytes::FileBytes(const std::string& path) {
    Utils::readRegularFile(path, [this](uint32_t size) {
        mBytes = ArenaReserve::take(size, mCapacity);  // not cleared: the read fills it
        return mBytes;
    }, mView);
}

FileBytes::~FileBytes() { ArenaReserve::giveBack(mBytes, mCapacity); }

}  // namespace stereo
