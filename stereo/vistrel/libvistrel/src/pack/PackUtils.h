// Constants of the JPEG metadata layout (markers, signatures, payload tags and sizes)
// and the small helpers the packers share.
#pragma once

#include <cstdint>
#include <string>

#include "StereoBuffer.h"

namespace stereo {

class PackUtils {
public:
    static constexpr int SOI = 0xFFD8;
    static constexpr int SOS = 0xFFDA;
    static constexpr int EOI = 0xFFD9;
    static constexpr int APP1 = 0xFFE1;
    static constexpr int APP15 = 0xFFEF;
    static constexpr int DQT = 0xFFDB;
    static constexpr int DHT = 0xFFC4;
    static constexpr int APPXTAG_PLUS_LENGTHTAG_BYTE_COUNT = 4;
    static constexpr int TYPE_BUFFER_COUNT = 7;
    static constexpr int WRITE_XMP_AFTER_SOI = 0;
    static constexpr int WRITE_XMP_BEFORE_FIRST_APP1 = 1;
    static constexpr int WRITE_XMP_AFTER_FIRST_APP1 = 2;
    static constexpr int MAX_BYTE_PER_APP1 = 0xFFB2;  // 65458, length field 65460
    static constexpr int MD5_BYTE_COUNT = 32;
    static constexpr int TOTAL_LENGTH_BYTE_COUNT = 4;
    static constexpr int PARTITION_OFFSET_BYTE_COUNT = 4;
    static constexpr uint8_t STR_TERMINATOR = 0;
    static constexpr uint8_t STR_TERMINATOR_LENGTH = 1;
    static constexpr int CUSTOMIZED_TOTAL_LENGTH = 4;
    static constexpr int CUSTOMIZED_SERIAL_NUMBER_LENGTH = 1;
    static constexpr int CUSTOMIZED_TOTAL_FORMAT_LENGTH = 12;
    static constexpr int BYTE_COUNT_4 = 4;
    static constexpr int XMP_HEADER_START_LENGTH = 28;
    static constexpr int XMP_EXT_HEADER_LENGTH = 34;
    static constexpr int XMP_COMMON_HEADER_LEN = XMP_EXT_HEADER_LENGTH + 41;                      // 75
    static constexpr int MAX_LEN_FOR_REAL_XMP_DATA_PER_APP1 = MAX_BYTE_PER_APP1 - XMP_COMMON_HEADER_LEN;  // 65383
    // Largest payload a segment's 16-bit length field can describe.
    static constexpr int MAX_SEGMENT_PAYLOAD = 0xFFFF - 2;

    // Never destroyed (see util/NeverDestroyed.h).
    static const std::string& XMP_HEADER_START;  // standard-XMP signature
    static const std::string& XMP_EXT_HEADER;    // extended-XMP signature
    static const std::string& EXIF_HEADER;
    static const std::string& TYPE_EXIF;
    static const std::string& TYPE_STANDARD_XMP;
    static const std::string& TYPE_EXTENDED_XMP;
    static const std::string& TYPE_UNKNOW_APP15;
    static const std::string& TYPE_JPS_DATA;
    static const std::string& TYPE_JPS_MASK;
    static const std::string& TYPE_DEPTH_DATA;
    static const std::string& TYPE_DEBUG_BUFFER;
    static const std::string& TYPE_SEGMENT_MASK;
    static const std::string& TYPE_CLEAR_IMAGE;
    static const std::string& TYPE_LDC_DATA;
    static const std::string& kHexDigits;

    // The seven known customized tags in the order they are recognised.
    static constexpr int KNOWN_TAG_COUNT = 7;
    static const std::string* knownTag(int index);
    static bool isKnownTag(const std::string& type);

    // MD5 of the bytes as 32 upper-case hexadecimal digits.
    static std::string getMD5(const StereoBuffer& buffer);
    // Writes `value` big-endian over all bytes of `out`.
    static void intToByteBuffer(int value, StereoBuffer& out);
    // `count` bytes from `offset`, big-endian; 0 when `count` <= 0 or when the bytes
    // are not all inside the buffer.
    static int byteBufferToInt(const StereoBuffer& buffer, int offset, int count);
    // The 7-character tag at offset 4 of a customized payload; empty when the payload
    // is too short to hold one.
    static std::string getCustomTypeName(const StereoBuffer& buffer);
};

}  // namespace stereo
