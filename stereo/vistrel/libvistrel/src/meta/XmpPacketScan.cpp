#include "meta/XmpPacketScan.h"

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

}  // namespace

XmpPacketScan::Verdict XmpPacketScan::check(const char* data, size_t length) {
    if (data == nullptr || length == 0) return Verdict::Accepted;
    if (wideText(reinterpret_cast<const unsigned char*>(data), length)) return Verdict::NotUtf8;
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
        case Verdict::Declaration: return "a document type declaration";
    }
    return "refused";
}

}  // namespace stereo
