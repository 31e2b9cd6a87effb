// Mends, in one linear pass, the bytes that the XMP toolkit mends in a packet before its
// XML parser sees them, the way the toolkit mends them.
//
// The toolkit hands its parser the text between two such bytes piece by piece and the
// mended byte on its own; the parser then goes back over a value cut in pieces again
// and again, at a cost that grows with the square of the number of such bytes (64 KB of
// them take seconds, 1 MB tens of minutes). Given the mended text instead, the toolkit
// parses clean text and reads the very values it would have read from the packet.
//
// From the first byte on, the toolkit mends:
// - a byte of 0x80 or more that does not start a well-formed sequence (a lead byte of
//   0xC0 or more followed by as many continuation bytes as its leading one bits say, up
//   to eight; a sequence cut short by the end of the packet is not well formed). It is
//   read as Windows-1252: 0x80 to 0x9F as that code page has them (the five it leaves
//   undefined, 0x81, 0x8D, 0x8F, 0x90 and 0x9D, become a space), 0xA0 to 0xFF as
//   Latin-1. Scanning goes on with the next byte;
// - a control byte other than TAB, LF and CR, and DEL: a space;
// - a numeric escape "&#x" with one or two hexadecimal digits and ";": a space, unless it
//   escapes TAB, LF or CR.
// TAB, LF and CR stay; in an attribute value the XML parser turns them into spaces, in
// element text it keeps them. A well-formed sequence stays as it is, even one that XML
// does not allow (an overlong form, a surrogate, U+FFFE, U+FFFF, past U+10FFFF): the
// toolkit's parser refuses the packet then.
#pragma once

#include <cstddef>
#include <string>

namespace stereo {

class XmpTextMend {
public:
    enum class Result {
        Clean,   // nothing to mend
        Mended,  // bytes to mend; `out`, when given, holds the mended text
        NotXml,  // a well-formed sequence of a character XML does not allow: the
                 // toolkit refuses the packet
    };

    // Mends `length` bytes at `data`. `out` (optional) receives the mended text when the
    // result is Mended, and is otherwise left unspecified.
    static Result mend(const char* data, size_t length, std::string* out);
};

}  // namespace stereo
