#define LOG_TAG "Vistrel/XmpPacker"

#include "pack/XmpExtractor.h"

#include <cstring>
#include <log/log.h>

#include "BufferManager.h"
#include "pack/PackUtils.h"

namespace stereo {

namespace {
constexpr uint32_t kStandardHeader = PackUtils::XMP_HEADER_START_LENGTH + PackUtils::STR_TERMINATOR_LENGTH;
constexpr uint32_t kExtendedHeader = PackUtils::XMP_COMMON_HEADER_LEN;
}  // namespace

bool XmpExtractor::standardPacket(const StereoBuffer& payload, StereoBuffer& out) {
    if (payload.isEmpty()) return false;
    if (payload.size < kStandardHeader) {
        ALOGW("<unpack> standard XMP payload of %u bytes is shorter than its header, skipped", payload.size);
        return false;
    }
    StereoBuffer packet;
    BufferManager::createBuffer(payload.size - kStandardHeader, packet);
    if (packet.size > 0) memcpy(packet.data, payload.data + kStandardHeader, packet.size);
    out = packet;
    return true;
}

bool XmpExtractor::extendedPacket(const BufferList& parts, StereoBuffer& out) {
    uint64_t total = 0;
    for (const StereoBuffer& part : parts) {
        if (part.data == nullptr || part.size < kExtendedHeader) {
            ALOGW("<unpack> extended XMP payload of %u bytes is shorter than its header, skipped", part.size);
            continue;
        }
        total += part.size - kExtendedHeader;
    }
    if (total > UINT32_MAX) {
        ALOGE("<unpack> extended XMP of %llu bytes is too large", static_cast<unsigned long long>(total));
        return false;
    }
    StereoBuffer packet;
    BufferManager::createBuffer(static_cast<uint32_t>(total), packet);
    uint32_t at = 0;
    for (const StereoBuffer& part : parts) {
        if (part.data == nullptr || part.size < kExtendedHeader) continue;
        const uint32_t n = part.size - kExtendedHeader;
        if (n > 0) memcpy(packet.data + at, part.data + kExtendedHeader, n);
        at += n;
    }
    out = packet;
    return true;
}

}  // namespace stereo
