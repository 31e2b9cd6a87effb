// Bounded checks of an XMP packet before the toolkit sees it: a packet is handed to the
// toolkit only when the toolkit reads it in time linear in its size.
//
// What costs the toolkit more than linear time:
// - Nesting: it parses XML recursively, so a packet nested a few thousand levels deep
//   overflows the stack. Elements may nest MAX_DEPTH levels (real photos nest some ten).
// - Sibling properties: it looks each new property up among the properties its parent
//   already has, one by one, so the time grows with the square of their number (8192 of
//   one parent take a quarter of a second, 64,000 a quarter of a minute). A parent's
//   properties are its child elements and its attributes; the properties of the
//   descriptions directly under rdf:RDF all belong to the packet's root, however many
//   descriptions hold them. One parent may have MAX_SIBLINGS properties, and the lookups
//   of the whole packet may cost as much as those of one such parent. Attributes that
//   are no property (namespace declarations, rdf:about, rdf:parseType, xml:lang) do not
//   count, and neither do array items (rdf:li), which the toolkit appends without a
//   lookup: a bag of 50,000 items reads in a fraction of a second. (Elements that only
//   bear these names, in another namespace, are properties of one name per namespace:
//   the toolkit refuses a second of the same name, and a packet declares few
//   namespaces.)
// - Namespaces: it registers every namespace a packet declares, process-wide, and looks
//   for a free prefix one by one when the wanted prefix is taken. A packet may declare
//   MAX_NAMESPACES different namespace names (real packets declare a few dozen); what
//   packets add to the registry one after another is bounded by XmpRegistry.
// The structure scan stops at the first limit it passes, so a hostile packet costs no
// more than the part of it up to there.
//
// Bytes the toolkit mends (bytes that are not UTF-8, control bytes, short numeric
// escapes; see XmpTextMend) are no reason to refuse a packet: the toolkit is given the
// packet mended as it would mend it, which it then reads in linear time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace stereo {

class XmpPacketScan {
public:
    static constexpr int MAX_DEPTH = 256;
    static constexpr int MAX_SIBLINGS = 8192;
    // The lookups of one parent with MAX_SIBLINGS properties: each new property is
    // compared with those before it.
    static constexpr int64_t MAX_SIBLING_LOOKUPS = int64_t(MAX_SIBLINGS) * (MAX_SIBLINGS - 1) / 2;
    static constexpr int MAX_NAMESPACES = 1024;

    enum class Verdict {
        Accepted,
        TooDeep,              // elements nested deeper than MAX_DEPTH
        TooManySiblings,      // a parent with more than MAX_SIBLINGS properties
        TooManyLookups,       // sibling properties over the packet that cost more lookups than
                              // MAX_SIBLING_LOOKUPS
        TooManyNamespaces,    // more than MAX_NAMESPACES namespace names declared
        NotUtf8,              // UTF-16 or UTF-32 text, which XMP in a JPEG never is
        Declaration,          // a document type declaration, which XMP never holds
        NotXmlText,           // a character XML does not allow, even after the toolkit's
                              // mending: the toolkit refuses such a packet itself
    };

    // The verdict on `length` bytes at `data`. `mended` (optional) receives the text the
    // toolkit is to parse in place of an accepted packet that holds bytes the toolkit
    // would mend (see XmpTextMend); it is left empty otherwise. The structure counted is
    // that of the mended text. `namespaces` (optional) receives the namespace names an
    // accepted packet declares, each once, as written.
    static Verdict check(const char* data, size_t length, std::string* mended = nullptr,
                         std::vector<std::string>* namespaces = nullptr);
    // What the verdict refuses, for the log.
    static const char* describe(Verdict verdict);
};

}  // namespace stereo
