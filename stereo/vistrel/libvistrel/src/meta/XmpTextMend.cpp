#include "meta/XmpTextMend.h"

#include <cstdint>
#include <cstring>

namespace stereo {

namespace {

// UTF-8 of what bytes 0x80 to 0x9F stand for in Windows-1252; a space for the five that
// code page leaves undefined.
const char* const kWindows1252[32] = {
    "\xE2\x82\xAC", " ",            "\xE2\x80\x9A", "\xC6\x92",     "\xE2\x80\x9E", "\xE2\x80\xA6", "\xE2\x80\xA0",
    "\xE2\x80\xA1", "\xCB\x86",     "\xE2\x80\xB0", "\xC5\xA0",     "\xE2\x80\xB9", "\xC5\x92",     " ",
    "\xC5\xBD",     " ",            " ",            "\xE2\x80\x98", "\xE2\x80\x99", "\xE2\x80\x9C", "\xE2\x80\x9D",
    "\xE2\x80\xA2", "\xE2\x80\x93", "\xE2\x80\x94", "\xCB\x9C",     "\xE2\x84\xA2", "\xC5\xA1",     "\xE2\x80\xBA",
    "\xC5\x93",     " ",            "\xC5\xBE",     "\xC5\xB8",
};

// Whether all eight bytes at `p` are printable ASCII (0x20 to 0x7E) other than '&', the
// bulk of any packet, tested at once.
bool plainAscii8(const unsigned char* p) {
    constexpr uint64_t kOnes = 0x0101010101010101u, kHighBits = 0x8080808080808080u;
    uint64_t w;
    memcpy(&w, p, sizeof w);
    const uint64_t below20 = (w - 0x20 * kOnes) & ~w;  // high bit set in a byte under 0x20
    const uint64_t from7F = (w + kOnes) | w;          // high bit set in a byte of 0x7F or more
    const uint64_t amp = w ^ ('&' * kOnes);
    const uint64_t isAmp = (amp - kOnes) & ~amp;       // high bit set in a byte that is '&'
    return ((below20 | from7F | isAmp) & kHighBits) == 0;
}

int hexDigit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The length of the escape the toolkit replaces by a space at `p` (a '&'): "&#x", one or
// two hexadecimal digits and ";", of any character but TAB, LF and CR; 0 for anything
// else.
size_t escapeAt(const unsigned char* p, const unsigned char* end) {
    if (end - p < 5 || p[1] != '#' || p[2] != 'x') return 0;
    int value = 0;
    size_t i = 3;
    for (; i < 5 && p + i < end && hexDigit(p[i]) >= 0; ++i) value = value * 16 + hexDigit(p[i]);
    if (i == 3 || p + i >= end || p[i] != ';') return 0;
    if (value == '\t' || value == '\n' || value == '\r') return 0;
    return i + 1;
}

// The length of the well-formed sequence at `p` (a byte of 0x80 or more): a lead byte of
// 0xC0 or more and as many continuation bytes as its leading one bits say; 0 when there
// is none.
size_t sequenceAt(const unsigned char* p, const unsigned char* end) {
    const unsigned char lead = p[0];
    if (lead < 0xC0) return 0;
    size_t n = 2;
    for (unsigned bit = 0x20; (lead & bit) != 0; bit >>= 1) ++n;
    if (static_cast<size_t>(end - p) < n) return 0;
    for (size_t i = 1; i < n; ++i)
        if ((p[i] & 0xC0) != 0x80) return 0;
    return n;
}

// Whether XML allows the character of the well-formed sequence of `n` bytes at `p`: not
// an overlong form, a surrogate, U+FFFE, U+FFFF or past U+10FFFF.
bool xmlAllows(const unsigned char* p, size_t n) {
    const unsigned char lead = p[0];
    switch (n) {
        case 2: return lead >= 0xC2;
        case 3:
            if (lead == 0xE0) return p[1] >= 0xA0;
            if (lead == 0xED) return p[1] <= 0x9F;
            return !(lead == 0xEF && p[1] == 0xBF && p[2] >= 0xBE);
        case 4:
            if (lead == 0xF0) return p[1] >= 0x90;
            if (lead == 0xF4) return p[1] <= 0x8F;
            return lead < 0xF4;
        default: return false;
    }
}

}  // namespace

XmpTextMend::Result XmpTextMend::mend(const char* data, size_t length, std::string* out) {
    const auto* const begin = reinterpret_cast<const unsigned char*>(data);
    const auto* const end = begin + length;
    const unsigned char* copied = begin;  // the bytes before it are in `out`
    bool mended = false;
    // Puts `with` in place of the `n` bytes at `at`.
    const auto replace = [&](const unsigned char* at, size_t n, const char* with, size_t withLength) {
        if (out != nullptr) {
            if (!mended) {
                out->clear();
                out->reserve(length + length / 2);
            }
            out->append(reinterpret_cast<const char*>(copied), static_cast<size_t>(at - copied));
            out->append(with, withLength);
        }
        mended = true;
        copied = at + n;
    };
    const unsigned char* p = begin;
    while (p < end) {
        if (end - p >= 8 && plainAscii8(p)) {
            p += 8;
            continue;
        }
        const unsigned char c = *p;
        if ((c >= 0x20 && c < 0x7F && c != '&') || c == '\t' || c == '\n' || c == '\r') {
            ++p;
        } else if (c < 0x80) {  // another control byte, DEL, or '&'
            const size_t n = c == '&' ? escapeAt(p, end) : 1;
            if (n > 0) replace(p, n, " ", 1);
            p += n > 0 ? n : 1;
        } else if (const size_t n = sequenceAt(p, end)) {
            if (!xmlAllows(p, n)) return Result::NotXml;
            p += n;
        } else {
            if (c < 0xA0) {
                replace(p, 1, kWindows1252[c - 0x80], strlen(kWindows1252[c - 0x80]));
            } else {
                const char latin1[2] = {static_cast<char>(c < 0xC0 ? 0xC2 : 0xC3), static_cast<char>(0x80 | (c & 0x3F))};
                replace(p, 1, latin1, 2);
            }
            ++p;
        }
    }
    if (!mended) return Result::Clean;
    if (out != nullptr) out->append(reinterpret_cast<const char*>(copied), static_cast<size_t>(end - copied));
    return Result::Mended;
}

}  // namespace stereo
