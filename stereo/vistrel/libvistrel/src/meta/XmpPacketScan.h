// Bounded checks of an XMP packet before the toolkit sees it.
//
// The toolkit parses XML recursively and looks properties up by name among their
// siblings one by one: a packet nested a few thousand levels deep overflows the stack,
// and the time grows faster than the square of the number of properties (10000 take
// seconds). Real photos nest some ten levels and a standard packet (at most 64 KB)
// holds at most a couple of thousand properties, so a packet whose elements nest
// deeper than MAX_DEPTH, or whose elements and attributes (either can be a property)
// number more than MAX_NODES, is not handed to the toolkit at all. The structure scan
// stops at the first limit it passes, so a hostile packet costs no more than its first
// MAX_NODES nodes.
//
// Before that, one linear pass checks that every byte is XML text in UTF-8. The toolkit
// mends a NUL, a control character (DEL included) or a byte that is not UTF-8 one at a
// time, at a cost that grows with the square of their number (a few hundred KB take
// minutes); XML text holds none of them (DEL aside, which XMP has no use for), so such a
// packet is refused too.
#pragma once

#include <cstddef>

namespace stereo {

class XmpPacketScan {
public:
    static constexpr int MAX_DEPTH = 256;
    static constexpr int MAX_NODES = 4096;

    enum class Verdict {
        Accepted,
        TooDeep,       // elements nested deeper than MAX_DEPTH
        TooManyNodes,  // more than MAX_NODES elements and attributes
        NotUtf8,       // UTF-16 or UTF-32 text, which XMP in a JPEG never is
        Declaration,   // a document type declaration, which XMP never holds
        NotXmlText,    // a NUL, a control character other than TAB, LF and CR, or bytes
                       // that are not UTF-8
    };

    static Verdict check(const char* data, size_t length);
    // What the verdict refuses, for the log.
    static const char* describe(Verdict verdict);
};

}  // namespace stereo
