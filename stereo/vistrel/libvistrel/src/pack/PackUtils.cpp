// Holds the packers' shared signature and tag strings and their small byte helpers. These are the
// known-tag table, MD5 as hexadecimal text, and big-endian integers read from and written into
// buffers. The strings are bound once to references and are not destroyed. knownTag gives the
// table that isKnownTag walks, and getCustomTypeName cuts a tag out of a customized payload for
// such a check.
#define LOG_TAG "Vistrel/PackUtils"

#include "pack/PackUtils.h"

#include "util/Md5.h"
#include "util/NeverDestroyed.h"
#include "util/Utils.h"

namespace stereo {

const std::string& PackUtils::XMP_HEADER_START = neverDestroyed<const std::string>("http://ns.adobe.com/xap/1.0/");
const std::string& PackUtils::XMP_EXT_HEADER = neverDestroyed<const std::string>("http://ns.adobe.com/xmp/extension/");
const std::string& PackUtils::EXIF_HEADER = neverDestroyed<const std::string>("Exif");
const std::string& PackUtils::TYPE_EXIF = neverDestroyed<const std::string>("exif");
const std::string& PackUtils::TYPE_STANDARD_XMP = neverDestroyed<const std::string>("standardXmp");
const std::string& PackUtils::TYPE_EXTENDED_XMP = neverDestroyed<const std::string>("extendedXmp");
const std::string& PackUtils::TYPE_UNKNOW_APP15 = neverDestroyed<const std::string>("unknownApp15");
const std::string& PackUtils::TYPE_JPS_DATA = neverDestroyed<const std::string>("JPSDATA");
const std::string& PackUtils::TYPE_JPS_MASK = neverDestroyed<const std::string>("JPSMASK");
const std::string& PackUtils::TYPE_DEPTH_DATA = neverDestroyed<const std::string>("DEPTHBF");
const std::string& PackUtils::TYPE_DEBUG_BUFFER = neverDestroyed<const std::string>("DEBUGBF");
const std::string& PackUtils::TYPE_SEGMENT_MASK = neverDestroyed<const std::string>("SEGMASK");
const std::string& PackUtils::TYPE_CLEAR_IMAGE = neverDestroyed<const std::string>("CLRIMAG");
const std::string& PackUtils::TYPE_LDC_DATA = neverDestroyed<const std::string>("LDCDATA");
const std::string& PackUtils::kHexDigits = neverDestroyed<const std::string>("0123456789ABCDEF");

const std::string* PackUtils::knownTag(int index) {
    static const std::string* const kTags[KNOWN_TAG_COUNT] = {
        &TYPE_JPS_DATA, &TYPE_JPS_MASK, &TYPE_DEPTH_DATA, &TYPE_SEGMENT_MASK,
        &TYPE_CLEAR_IMAGE, &TYPE_LDC_DATA, &TYPE_DEBUG_BUFFER};
    // An index outside 0..6 gives null; isKnownTag only passes indices in range, so its
    // dereference is valid.
    return index >= 0 && index < KNOWN_TAG_COUNT ? kTags[index] : nullptr;
}

bool PackUtils::isKnownTag(const std::string& type) {
    for (int i = 0; i < KNOWN_TAG_COUNT; ++i)
        if (*knownTag(i) == type) return true;
    return false;
}

std::string PackUtils::getMD5(const StereoBuffer& buffer) {
    // A null data pointer is passed with a size of 0, so no bytes are read through it.
    const Md5::Digest digest = Md5::digest(buffer.data, buffer.data != nullptr ? buffer.size : 0);
    std::string out;
    out.reserve(2 * digest.size());
    for (uint8_t byte : digest) {
        // Each byte gives two digits, high nibble first: 0x3A gives "3A".
        out.push_back(kHexDigits[byte >> 4]);
        out.push_back(kHexDigits[byte & 0x0F]);
    }
    return out;
}

void PackUtils::intToByteBuffer(int value, StereoBuffer& out) {
    // A null buffer is left as it is, and a zero-size buffer gets nothing written.
    if (out.data == nullptr) return;
    // Fills from the last byte back, taking the lowest byte each time: 0x01020304 into 4 bytes
    // gives 01 02 03 04; into 2 bytes only 03 04 remains, and for a non-negative value any bytes
    // before the last four become 0.
    for (uint32_t i = out.size; i > 0; --i) {
        out.data[i - 1] = static_cast<uint8_t>(value & 0xFF);
        value >>= 8;
    }
}

int PackUtils::byteBufferToInt(const StereoBuffer& buffer, int offset, int count) {
    if (count <= 0 || offset < 0 || buffer.data == nullptr) return 0;
    // The sum is taken in 64 bits so that a large offset plus count cannot wrap around and pass
    // the size check.
    if (static_cast<uint64_t>(offset) + static_cast<uint64_t>(count) > buffer.size) return 0;
    uint32_t value = 0;
    // Bytes 00 01 02 03 give 0x00010203 (66051); with more than 4 bytes the first ones are shifted
    // out and only the last 4 remain.
    for (int i = 0; i < count; ++i) value = (value << 8) | buffer.data[offset + i];
    return static_cast<int>(value);
}

std::string PackUtils::getCustomTypeName(const StereoBuffer& buffer) {
    // The tag follows the 4-byte total length, so a payload needs at least 11 bytes; a shorter or
    // null one gives an empty tag.
    if (buffer.data == nullptr || buffer.size < CUSTOMIZED_TOTAL_LENGTH + TYPE_BUFFER_COUNT) return std::string();
    return Utils::buffer2Str(buffer, CUSTOMIZED_TOTAL_LENGTH, TYPE_BUFFER_COUNT);
}

}  // namespace stereo
