#define LOG_TAG "Vistrel/XmpExtractor"

#include "pack/XmpExtractor.h"

#include <algorithm>
#include <cstring>
#include <log/log.h>
#include <vector>

#include "BufferManager.h"
#include "Namespaces.h"
#include "meta/XmpToolkit.h"
#include "pack/PackUtils.h"

namespace stereo {

namespace {

constexpr uint32_t kStandardHeader = PackUtils::XMP_HEADER_START_LENGTH + PackUtils::STR_TERMINATOR_LENGTH;
constexpr uint32_t kExtendedHeader = PackUtils::XMP_COMMON_HEADER_LEN;
constexpr uint32_t kGuidAt = PackUtils::XMP_EXT_HEADER_LENGTH + PackUtils::STR_TERMINATOR_LENGTH;  // 35
constexpr uint32_t kFullLengthAt = kGuidAt + PackUtils::MD5_BYTE_COUNT;                              // 67
constexpr uint32_t kOffsetAt = kFullLengthAt + PackUtils::TOTAL_LENGTH_BYTE_COUNT;                   // 71
constexpr uint32_t kLargestPacket = 0x7FFFFFFF;

uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// The bytes of one part and where they go in the packet.
struct Placed {
    uint32_t start;
    uint32_t end;
    const uint8_t* data;
};

}  // namespace

bool XmpExtractor::standardPacket(const StereoBuffer& payload, StereoBuffer& out) {
    if (payload.isEmpty()) return false;
    if (payload.size < kStandardHeader) {
        ALOGW("<unpack> standard XMP payload of %u bytes is shorter than its header, skipped", payload.size);
        return false;
    }
    out = StereoBuffer(payload.data + kStandardHeader, payload.size - kStandardHeader);
    return true;
}

std::string XmpExtractor::namedGuid(const StereoBuffer& standardPacket) {
    if (standardPacket.isEmpty()) return std::string();
    // The toolkit reads the property in many forms (an attribute or an element, under any
    // prefix, its namespace declared anywhere up to the element itself): the packet is
    // parsed when its text names the property at all. The parsed packet is kept for the
    // parser that reads it next in the same call, which then does not parse it again.
    const size_t nameLength = strlen(ns::HAS_EXTENDED_XMP);
    if (memmem(standardPacket.data, standardPacket.size, ns::HAS_EXTENDED_XMP, nameLength) == nullptr ||
        !XmpToolkit::init())
        return std::string();
    const char* const text = reinterpret_cast<const char*>(standardPacket.data);
    int error = 0;
    std::string unread;
    XmpToolkit::Meta meta = XmpToolkit::parse(text, standardPacket.size, &error, &unread);
    std::string guid;
    int lookupError = 0;
    if (!meta.valid() ||
        XmpToolkit::getProperty(meta, ns::XMP_NOTE, ns::HAS_EXTENDED_XMP, &guid, &lookupError) !=
            XmpToolkit::Found::Yes ||
        guid.size() != PackUtils::MD5_BYTE_COUNT || !std::all_of(guid.begin(), guid.end(), isHexDigit))
        guid.clear();
    XmpToolkit::keepParsed(text, standardPacket.size, std::move(meta), error, unread);
    return guid;
}

void XmpExtractor::extendedPacket(const BufferList& parts, const std::string& guid, uint32_t limit,
                                  StereoBuffer& out) {
    std::string chosen = guid;
    std::vector<const StereoBuffer*> taken;
    taken.reserve(parts.size());
    for (const StereoBuffer& part : parts) {
        if (part.data == nullptr || part.size < kExtendedHeader) {
            ALOGW("<unpack> extended XMP payload of %u bytes is shorter than its header, skipped", part.size);
            continue;
        }
        const std::string partGuid(reinterpret_cast<const char*>(part.data) + kGuidAt, PackUtils::MD5_BYTE_COUNT);
        if (chosen.empty()) chosen = partGuid;
        if (partGuid != chosen) {
            ALOGW("<unpack> extended XMP part of GUID %s is not part of %s, skipped", partGuid.c_str(), chosen.c_str());
            continue;
        }
        taken.push_back(&part);
    }

    // The packet is as long as its first part says.
    const uint32_t full = taken.empty() ? 0 : be32(taken.front()->data + kFullLengthAt);
    if (full > kLargestPacket || full > limit) {
        ALOGE("<unpack> extended XMP claims %u bytes, more than the file holds; dropped", full);
        BufferManager::createBuffer(0, out);
        return;
    }

    std::vector<Placed> placed;
    placed.reserve(taken.size());
    for (const StereoBuffer* part : taken) {
        const uint32_t offset = be32(part->data + kOffsetAt);
        const uint32_t length = part->size - kExtendedHeader;
        if (offset >= full) {
            if (length > 0)
                ALOGW("<unpack> extended XMP part at offset %u lies past the full length of %u bytes, skipped", offset,
                      full);
            continue;
        }
        const uint32_t n = std::min(length, full - offset);
        if (n < length)
            ALOGW("<unpack> extended XMP part at offset %u runs past the full length of %u bytes, cut", offset, full);
        placed.push_back({offset, offset + n, part->data + kExtendedHeader});
    }

    // Parts usually come in order. A packet with bytes that no part covers is incomplete
    // (a part is missing, or the segment walk stopped early): it reads as absent, as any
    // packet the toolkit could not read whole.
    std::vector<Placed> byStart = placed;
    std::stable_sort(byStart.begin(), byStart.end(), [](const Placed& a, const Placed& b) { return a.start < b.start; });
    uint32_t covered = 0;
    bool overlap = false;
    uint64_t gaps = 0;
    for (const Placed& p : byStart) {
        if (p.start > covered)
            gaps += p.start - covered;
        else if (p.start < covered)
            overlap = true;
        covered = std::max(covered, p.end);
    }
    gaps += full - covered;
    if (gaps > 0) {
        ALOGE("<unpack> extended XMP parts leave %llu of %u bytes uncovered; the incomplete packet is dropped",
              static_cast<unsigned long long>(gaps), full);
        BufferManager::createBuffer(0, out);
        return;
    }
    if (overlap) ALOGW("<unpack> extended XMP parts overlap");

    // A later part overwrites what an earlier one put in the same place.
    StereoBuffer packet;
    BufferManager::createBuffer(full, packet);
    for (const Placed& p : placed) memcpy(packet.data + p.start, p.data, p.end - p.start);
    out = packet;
}

}  // namespace stereo
