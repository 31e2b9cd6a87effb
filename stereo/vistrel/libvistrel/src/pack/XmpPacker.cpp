// Converts the XMP packets kept in the shared PackInfo to APP1 payloads and back. pack wraps the
// unpacked standard packet behind its signature and a NUL, and cuts the unpacked extended packet
// into parts, each behind a header that carries the packet's MD5, its full length and the part's
// offset. unpack rebuilds the standard packet first, because the GUID that picks the extended
// parts is read from it. It then reassembles the extended packet from those parts, bounded by the
// size of the file that holds them. Every method reads and writes PackInfo fields, and none keeps
// state of its own.
#define LOG_TAG "Vistrel/XmpPacker"

#include "pack/XmpPacker.h"

#include <algorithm>
#include <cstring>
#include <cutils/trace.h>
#include <log/log.h>
#include <memory>

#include "BufferManager.h"
#include "pack/PackUtils.h"
#include "pack/StandardXmpMerge.h"
#include "pack/XmpExtractor.h"

namespace stereo {

void XmpPacker::pack() {
    if (pPackInfo == nullptr) {
        ALOGW("<pack> pPackInfo is null!");
        return;
    }
    android::ScopedTrace trace(ATRACE_TAG_ALWAYS, ">>>>XmpPacker-pack");
    const StereoBuffer standard = pPackInfo->unpackedStandardXmpBuf;
    if (!standard.isEmpty()) {
        // An oversized packet is only logged here; the payload is still built and stored, so
        // splitting it across segments is left to whoever writes the segments.
        constexpr uint32_t header = PackUtils::XMP_HEADER_START_LENGTH + PackUtils::STR_TERMINATOR_LENGTH;
        if (standard.size > PackUtils::MAX_SEGMENT_PAYLOAD - header)
            ALOGW("<pack> standard XMP of %u bytes does not fit one segment", standard.size);
        const StereoBuffer payload = standardPayload(standard);
        // standardPayload gives an empty buffer only when the size would overflow, and then
        // packedStandardXmpBuf keeps whatever it held before.
        if (!payload.isEmpty()) pPackInfo->packedStandardXmpBuf = payload;
    }
    if (!pPackInfo->unpackedExtendedXmpBuf.isEmpty())
        pPackInfo->setExtendedXmpArray(makeExtXmpData(pPackInfo->unpackedExtendedXmpBuf));
}

StereoBuffer XmpPacker::standardPayload(const StereoBuffer& packet) {
    constexpr uint32_t header = PackUtils::XMP_HEADER_START_LENGTH + PackUtils::STR_TERMINATOR_LENGTH;
    // Stops header + size from wrapping past UINT32_MAX, which would allocate a buffer shorter
    // than the copy below.
    if (packet.size > UINT32_MAX - header) return StereoBuffer();
    StereoBuffer payload;
    BufferManager::createBuffer(header + packet.size, payload);
    memcpy(payload.data, PackUtils::XMP_HEADER_START.data(), PackUtils::XMP_HEADER_START_LENGTH);
    payload.data[PackUtils::XMP_HEADER_START_LENGTH] = PackUtils::STR_TERMINATOR;
    // An empty packet may have no data pointer, so no copy is attempted for it.
    if (packet.size > 0) memcpy(payload.data + header, packet.data, packet.size);
    return payload;
}

void XmpPacker::unpackStandard() {
    if (pPackInfo == nullptr) {
        ALOGW("<unpack> pPackInfo is null!");
        return;
    }
    StandardXmpMerge::apply(*pPackInfo);
    // The merge runs first so the extraction sees what it leaves in packedStandardXmpBuf; a
    // payload too short for its signature leaves unpackedStandardXmpBuf as it was.
    XmpExtractor::standardPacket(pPackInfo->packedStandardXmpBuf, pPackInfo->unpackedStandardXmpBuf);
}

void XmpPacker::unpack() {
    if (pPackInfo == nullptr) {
        ALOGW("<unpack> pPackInfo is null!");
        return;
    }
    android::ScopedTrace trace(ATRACE_TAG_ALWAYS, ">>>>XmpPacker-unpack");
    unpackStandard();
    if (pPackInfo->packedExtendedXmpBufArray == nullptr) return;
    // The extended packet is the one the standard packet names; it cannot be larger
    // than the file that holds it (or, without the file, than its payloads). The
    // standard packet is parsed for the name only when there are parts to choose from.
    const BufferList& parts = *pPackInfo->packedExtendedXmpBufArray;
    // The sum runs in 64 bits and is clamped to 32 bits only when it is passed on. Without a JPEG
    // the bound is the parts' total, e.g. parts of 100 and 200 bytes give 300.
    uint64_t limit = pPackInfo->packedJpgBuf.size;
    if (pPackInfo->packedJpgBuf.isEmpty())
        for (const StereoBuffer& part : parts) limit += part.size;
    const std::string guid = parts.empty() ? std::string() : XmpExtractor::namedGuid(pPackInfo->unpackedStandardXmpBuf);
    XmpExtractor::extendedPacket(parts, guid, static_cast<uint32_t>(std::min<uint64_t>(limit, UINT32_MAX)),
                                 pPackInfo->unpackedExtendedXmpBuf);
}

BufferList* XmpPacker::makeExtXmpData(const StereoBuffer& extendedXmp) {
    const std::string guid = PackUtils::getMD5(extendedXmp);
    const uint32_t perPart = PackUtils::MAX_LEN_FOR_REAL_XMP_DATA_PER_APP1;
    // Rounds up to whole parts: with perPart 100 and a size of 250, (250 + 99) / 100 = 3 parts, of
    // lengths 100, 100 and 50. A packet with no data gives no parts and an empty list.
    const uint32_t parts = extendedXmp.data == nullptr ? 0 : (extendedXmp.size + perPart - 1) / perPart;
    std::unique_ptr<BufferList> list(new BufferList);
    list->reserve(parts);
    for (uint32_t i = 0; i < parts; ++i) {
        const uint32_t start = i * perPart;
        // Only the last part can be shorter than perPart, since start stays below the size for
        // every i < parts.
        const uint32_t length = std::min(perPart, extendedXmp.size - start);
        StereoBuffer header;
        // Every part's header carries the same GUID and full length; only the index, and so the
        // offset, changes.
        getXmpCommonHeader(guid, static_cast<int>(extendedXmp.size), static_cast<int>(i), header);
        StereoBuffer payload;
        BufferManager::createBuffer(PackUtils::XMP_COMMON_HEADER_LEN + length, payload);
        memcpy(payload.data, header.data, PackUtils::XMP_COMMON_HEADER_LEN);
        memcpy(payload.data + PackUtils::XMP_COMMON_HEADER_LEN, extendedXmp.data + start, length);
        list->push_back(payload);
    }
    // The unique_ptr frees the list if an allocation above throws; on success ownership passes to
    // the caller.
    return list.release();
}

void XmpPacker::getXmpCommonHeader(const std::string& guid, int fullLength, int partIndex, StereoBuffer& out) {
    StereoBuffer header;
    BufferManager::createBuffer(PackUtils::XMP_COMMON_HEADER_LEN, header);
    // Zeroing first means a GUID shorter than MD5_BYTE_COUNT leaves zero bytes in the rest of its
    // field.
    memset(header.data, 0, header.size);
    uint8_t* at = header.data;
    memcpy(at, PackUtils::XMP_EXT_HEADER.data(), PackUtils::XMP_EXT_HEADER_LENGTH);
    at += PackUtils::XMP_EXT_HEADER_LENGTH;
    *at++ = PackUtils::STR_TERMINATOR;
    // A longer GUID is cut to MD5_BYTE_COUNT bytes, so the length field that follows always starts
    // at the same offset.
    memcpy(at, guid.data(), std::min<size_t>(guid.size(), PackUtils::MD5_BYTE_COUNT));
    at += PackUtils::MD5_BYTE_COUNT;
    // A view over the header's own bytes, so intToByteBuffer writes the length straight into the
    // header.
    StereoBuffer length(at, PackUtils::TOTAL_LENGTH_BYTE_COUNT);
    PackUtils::intToByteBuffer(fullLength, length);
    at += PackUtils::TOTAL_LENGTH_BYTE_COUNT;
    StereoBuffer offset(at, PackUtils::PARTITION_OFFSET_BYTE_COUNT);
    // The offset is a 32-bit unsigned field; the product is formed without overflow.
    const uint32_t partOffset = static_cast<uint32_t>(partIndex) * PackUtils::MAX_LEN_FOR_REAL_XMP_DATA_PER_APP1;
    PackUtils::intToByteBuffer(static_cast<int>(partOffset), offset);
    out = header;
}

}  // namespace stereo
