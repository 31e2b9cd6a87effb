/*
 * Converts bytes to base64 text and back. Encoding first works out the exact text length, line
 * feeds included, then fills a string or reserved bytes of that size through one shared writer.
 * Decoding takes two passes: the first checks every character and counts symbols and padding to
 * size the result, the second fills a buffer from BufferManager, so bad input fails before
 * anything is allocated.
 */
#include "util/Base64.h"

#include "BufferManager.h"

namespace stereo {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kLineLength = 76;

// The markers lie above 63, so the second decode pass skips white space and padding with one test.
enum : uint8_t { kSkip = 0xFE, kBad = 0xFF, kPad = 0xFD };

struct DecodeTable {
    uint8_t v[256];
    // Runs at compile time; every byte starts as kBad, so only the alphabet, the four white-space
    // characters and '=' are accepted.
    constexpr DecodeTable() : v() {
        for (int i = 0; i < 256; ++i) v[i] = kBad;
        for (int i = 0; i < 64; ++i) v[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
        v[static_cast<uint8_t>(' ')] = kSkip;
        v[static_cast<uint8_t>('\t')] = kSkip;
        v[static_cast<uint8_t>('\r')] = kSkip;
        v[static_cast<uint8_t>('\n')] = kSkip;
        v[static_cast<uint8_t>('=')] = kPad;
    }
};
constexpr DecodeTable kDecode;

}  // namespace

namespace {

// The length of the text of `size` bytes, line feeds included.
size_t encodedLength(size_t size) {
    // Five bytes give 8 characters; 114 bytes give 152 characters plus 151 / 76 = 1 feed, so a
    // feed sits between full lines but never after the last one.
    const size_t chars = (size + 2) / 3 * 4;
    return chars == 0 ? 0 : chars + (chars - 1) / kLineLength;
}

// Writes the text of `size` bytes to `out`, which holds encodedLength(size) characters.
void encodeTo(const uint8_t* data, size_t size, char* out) {
    size_t column = 0;
    auto put = [&](char c) {
        if (column == kLineLength) {
            *out++ = '\n';
            column = 0;
        }
        *out++ = c;
        ++column;
    };
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
        put(kAlphabet[v >> 18]);
        put(kAlphabet[(v >> 12) & 63]);
        put(kAlphabet[(v >> 6) & 63]);
        put(kAlphabet[v & 63]);
    }
    if (i < size) {
        // One leftover byte gives two symbols and "=="; two leftover bytes give three symbols and
        // one '='.
        const bool two = i + 1 < size;
        const uint32_t v = (uint32_t(data[i]) << 16) | (two ? uint32_t(data[i + 1]) << 8 : 0);
        put(kAlphabet[v >> 18]);
        put(kAlphabet[(v >> 12) & 63]);
        put(two ? kAlphabet[(v >> 6) & 63] : '=');
        put('=');
    }
}

}  // namespace

std::string Base64::encode(const uint8_t* data, size_t size) {
    if (data == nullptr || size == 0) return std::string();
    std::string out(encodedLength(size), '\0');
    encodeTo(data, size, &out[0]);
    return out;
}

ReservedBytes Base64::encodeReserved(const uint8_t* data, size_t size) {
    // Null data counts as zero bytes, leaving only the terminating NUL in a one-byte result.
    if (data == nullptr) size = 0;
    const size_t length = encodedLength(size);
    ReservedBytes out(length + 1);
    if (size > 0) encodeTo(data, size, reinterpret_cast<char*>(out.data()));
    out.data()[length] = 0;
    return out;
}

bool Base64::decode(const char* text, size_t length, StereoBuffer& out) {
    if (text == nullptr && length != 0) return false;
    // First pass: validate and count, so that the output is allocated once.
    size_t symbols = 0;
    size_t padding = 0;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t v = kDecode.v[static_cast<uint8_t>(text[i])];
        if (v == kSkip) continue;
        if (v == kBad) return false;
        if (v == kPad) {
            ++padding;
        } else if (padding != 0) {
            return false;  // data after padding
        } else {
            ++symbols;
        }
    }
    const size_t total = symbols + padding;
    // Four characters with two '=' give 4 / 4 * 3 - 2 = 1 byte; three characters, or three '=',
    // fail.
    if (total % 4 != 0 || padding > 2) return false;
    const uint64_t decoded = uint64_t(total) / 4 * 3 - padding;
    if (decoded > UINT32_MAX) return false;

    StereoBuffer buffer;
    BufferManager::createBuffer(static_cast<uint32_t>(decoded), buffer);
    uint8_t* dst = buffer.data;
    uint32_t acc = 0;
    int n = 0;
    size_t written = 0;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t v = kDecode.v[static_cast<uint8_t>(text[i])];
        if (v >= 64) continue;  // white space or padding, validated above
        acc = (acc << 6) | v;
        if (++n == 4) {
            dst[written++] = uint8_t(acc >> 16);
            dst[written++] = uint8_t(acc >> 8);
            dst[written++] = uint8_t(acc);
            acc = 0;
            n = 0;
        }
    }
    // Leftover symbols hold 6 bits each: three hold 18 bits, whose top 16 are two bytes, hence
    // shifts of 10 and 2; two hold 12 bits, whose top 8 are one byte, hence a shift of 4.
    if (n == 3) {  // one '='
        dst[written++] = uint8_t(acc >> 10);
        dst[written++] = uint8_t(acc >> 2);
    } else if (n == 2) {  // two '='
        dst[written++] = uint8_t(acc >> 4);
    }
    // out changes only here, after both passes have succeeded.
    out = buffer;
    return true;
}

}  // namespace stereo
