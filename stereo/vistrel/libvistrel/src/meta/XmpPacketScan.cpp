#include "meta/XmpPacketScan.h"

#include <cstdint>
#include <cstring>

namespace stereo {

namespace {

// The first byte after `token`, searched from `p`; `end` when the token does not occur.
const char* after(const char* p, const char* end, const char* token) {
    const size_t n = strlen(token);
    while (p < end) {
        const char* hit = static_cast<const char*>(memchr(p, token[0], static_cast<size_t>(end - p)));
        if (hit == nullptr || static_cast<size_t>(end - hit) < n) return end;
        if (memcmp(hit, token, n) == 0) return hit + n;
        p = hit + 1;
    }
    return end;
}

bool startsWith(const char* p, const char* end, const char* text) {
    const size_t n = strlen(text);
    return static_cast<size_t>(end - p) >= n && memcmp(p, text, n) == 0;
}

// The toolkit reads a packet whose first bytes hold a NUL or a UTF-16 byte order mark
// as UTF-16 or UTF-32; the scan below reads UTF-8 (or any ASCII-compatible) text.
bool wideText(const unsigned char* p, size_t length) {
    if (length < 2) return false;
    if ((p[0] == 0xFE && p[1] == 0xFF) || (p[0] == 0xFF && p[1] == 0xFE)) return true;
    for (size_t i = 0; i < length && i < 4; ++i)
        if (p[i] == 0) return true;
    return false;
}

// The length of the UTF-8 sequence at `p` when it encodes a character XML text may hold
// (TAB, LF, CR, U+0020 to U+D7FF without DEL, U+E000 to U+FFFD, U+10000 to U+10FFFF);
// 0 for anything else: another control character, a byte that starts no sequence, a
// sequence cut short, overlong or a surrogate.
size_t xmlCharAt(const unsigned char* p, const unsigned char* end) {
    const unsigned char c = p[0];
    if (c < 0x80) return (c >= 0x20 && c != 0x7F) || c == '\t' || c == '\n' || c == '\r' ? 1 : 0;
    size_t n;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (static_cast<size_t>(end - p) < n || p[1] < low || p[1] > high) return 0;
    for (size_t i = 2; i < n; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    if (c == 0xEF && p[1] == 0xBF && p[2] >= 0xBE) return 0;  // U+FFFE and U+FFFF
    return n;
}

// Whether all eight bytes at `p` are printable ASCII (0x20 to 0x7E), the bulk of any
// packet, tested at once.
bool printableAscii8(const unsigned char* p) {
    constexpr uint64_t kOnes = 0x0101010101010101u, kHighBits = 0x8080808080808080u;
    uint64_t w;
    memcpy(&w, p, sizeof w);
    const uint64_t below20 = (w - 0x20 * kOnes) & ~w & kHighBits;  // a byte under 0x20
    const uint64_t from7F = (w + kOnes) | w;                        // a byte of 0x7F or more
    return ((below20 | from7F) & kHighBits) == 0;
}

// Whether the bytes are XML text in UTF-8; one NUL at the very end, as a writer that
// counts a C string's terminator leaves it, is not part of the text.
bool xmlText(const unsigned char* p, size_t length) {
    if (p[length - 1] == 0) --length;
    const unsigned char* const end = p + length;
    while (p < end) {
        if (end - p >= 8 && printableAscii8(p)) {
            p += 8;
            continue;
        }
        const size_t n = xmlCharAt(p, end);
        if (n == 0) return false;
        p += n;
    }
    return true;
}

}  // namespace

XmpPacketScan::Verdict XmpPacketScan::check(const char* data, size_t length) {
    if (data == nullptr || length == 0) return Verdict::Accepted;
    if (wideText(reinterpret_cast<const unsigned char*>(data), length)) return Verdict::NotUtf8;
    if (!xmlText(reinterpret_cast<const unsigned char*>(data), length)) return Verdict::NotXmlText;
    const char* p = data;
    const char* const end = data + length;
    int depth = 0;
    int nodes = 0;
    while (p < end) {
        // Text between tags cannot open an element.
        const char* open = static_cast<const char*>(memchr(p, '<', static_cast<size_t>(end - p)));
        if (open == nullptr) break;
        p = open + 1;
        if (p == end) break;
        if (*p == '/') {  // an end tag
            if (depth > 0) --depth;
            p = after(p, end, ">");
            continue;
        }
        if (*p == '?') {  // a processing instruction, such as the packet wrapper
            p = after(p, end, "?>");
            continue;
        }
        if (*p == '!') {
            if (startsWith(p, end, "!--")) {
                p = after(p + 3, end, "-->");
            } else if (startsWith(p, end, "![CDATA[")) {
                p = after(p, end, "]]>");
            } else {
                return Verdict::Declaration;
            }
            continue;
        }
        // A start tag: the element and each of its attributes count as nodes; quoted
        // attribute values may hold '>' and '/'.
        if (++nodes > MAX_NODES) return Verdict::TooManyNodes;
        bool closed = false;
        bool empty = false;
        while (p < end) {
            const char c = *p;
            if (c == '"' || c == '\'') {
                const char* quote = static_cast<const char*>(memchr(p + 1, c, static_cast<size_t>(end - p - 1)));
                p = quote == nullptr ? end : quote + 1;
                continue;
            }
            if (c == '=' && ++nodes > MAX_NODES) return Verdict::TooManyNodes;
            if (c == '>') {
                empty = p[-1] == '/';
                closed = true;
                ++p;
                break;
            }
            ++p;
        }
        if (!closed) break;  // the packet ends inside the tag
        if (!empty && ++depth > MAX_DEPTH) return Verdict::TooDeep;
    }
    return Verdict::Accepted;
}

static_assert(XmpPacketScan::MAX_DEPTH == 256 && XmpPacketScan::MAX_NODES == 4096, "the texts below name the limits");

const char* XmpPacketScan::describe(Verdict verdict) {
    switch (verdict) {
        case Verdict::Accepted: return "accepted";
        case Verdict::TooDeep: return "elements nested deeper than 256 levels";
        case Verdict::TooManyNodes: return "more than 4096 elements and attributes";
        case Verdict::NotUtf8: return "not UTF-8 text";
        case Verdict::NotXmlText: return "bytes that are not XML text";
        case Verdict::Declaration: return "a document type declaration";
    }
    return "refused";
}

}  // namespace stereo
