#include "meta/XmpPacketScan.h"

#include <cstring>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "meta/XmpTextMend.h"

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

// The toolkit decides the encoding from the first two bytes: a NUL first, or a NUL after
// an ASCII byte, means UTF-16 or UTF-32, and so do the byte order marks of UTF-16. Any
// other first byte of 0x80 or more starts no XML in either reading.
bool wideText(const unsigned char* p, size_t length) {
    if (length < 2) return false;
    if (p[0] < 0x80) return p[0] == 0 || p[1] == 0;
    return (p[0] == 0xFE && p[1] == 0xFF) || (p[0] == 0xFF && p[1] == 0xFE);
}

// The name without its prefix. Any prefix may be bound to the RDF namespace: rdf:RDF
// and rdf:Description are known by their local names.
std::string_view localName(std::string_view name) {
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Walks the tags of a packet and counts what the toolkit pays for with the square of its
// size (see the header).
class StructureScan {
public:
    StructureScan(const char* data, size_t length) : mP(data), mEnd(data + length) {
        mOpen.reserve(XmpPacketScan::MAX_DEPTH + 1);
        mOpen.push_back(Element{});  // the document
    }
    XmpPacketScan::Verdict run();
    // The namespace names declared in the part scanned, each once.
    std::vector<std::string> namespaces() const { return {mNamespaces.begin(), mNamespaces.end()}; }

private:
    using Verdict = XmpPacketScan::Verdict;

    struct Element {
        int properties = 0;        // its own properties
        bool rdfRoot = false;      // rdf:RDF
        bool description = false;  // an rdf:Description in rdf:RDF: its properties are the packet root's
    };

    // One more property of a parent that has `properties`.
    Verdict addProperty(int& properties);
    // Reads the attributes of a start tag up to its end, counting them as properties of
    // `owner`; `empty` tells whether the tag closes the element.
    Verdict attributes(int& owner, bool& closed, bool& empty);

    const char* mP;
    const char* const mEnd;
    std::vector<Element> mOpen;  // open elements, the document first
    int mRootProperties = 0;     // the properties of every description
    int64_t mLookups = 0;
    std::unordered_set<std::string_view> mNamespaces;
};

XmpPacketScan::Verdict StructureScan::addProperty(int& properties) {
    if (++properties > XmpPacketScan::MAX_SIBLINGS) return Verdict::TooManySiblings;
    mLookups += properties - 1;
    if (mLookups > XmpPacketScan::MAX_SIBLING_LOOKUPS) return Verdict::TooManyLookups;
    return Verdict::Accepted;
}

XmpPacketScan::Verdict StructureScan::attributes(int& owner, bool& closed, bool& empty) {
    std::string_view name;  // the name the next '=' belongs to
    bool declaration = false;  // the next quoted value is a namespace name
    while (mP < mEnd) {
        const char c = *mP;
        if (c == '"' || c == '\'') {  // a value, which may hold '>' and '/'
            const char* quote = static_cast<const char*>(memchr(mP + 1, c, static_cast<size_t>(mEnd - mP - 1)));
            const char* valueEnd = quote == nullptr ? mEnd : quote;
            if (declaration) {
                mNamespaces.emplace(mP + 1, static_cast<size_t>(valueEnd - mP - 1));
                if (mNamespaces.size() > static_cast<size_t>(XmpPacketScan::MAX_NAMESPACES))
                    return Verdict::TooManyNamespaces;
                declaration = false;
            }
            mP = quote == nullptr ? mEnd : quote + 1;
            name = std::string_view();
        } else if (c == '=') {
            if (name == "xmlns" || name.substr(0, 6) == "xmlns:") {
                declaration = true;
            } else if (!name.empty() && name != "rdf:about" && name != "rdf:parseType" && name != "xml:lang") {
                const Verdict v = addProperty(owner);
                if (v != Verdict::Accepted) return v;
            }
            ++mP;
            name = std::string_view();
        } else if (c == '>') {
            empty = mP[-1] == '/';
            closed = true;
            ++mP;
            return Verdict::Accepted;
        } else if (isSpace(c) || c == '/') {
            ++mP;
        } else {
            const char* start = mP;
            while (mP < mEnd && !isSpace(*mP) && *mP != '=' && *mP != '>' && *mP != '/' && *mP != '"' && *mP != '\'')
                ++mP;
            name = std::string_view(start, static_cast<size_t>(mP - start));
        }
    }
    return Verdict::Accepted;  // the packet ends inside the tag
}

XmpPacketScan::Verdict StructureScan::run() {
    while (mP < mEnd) {
        // Text between tags cannot open an element.
        const char* open = static_cast<const char*>(memchr(mP, '<', static_cast<size_t>(mEnd - mP)));
        if (open == nullptr) break;
        mP = open + 1;
        if (mP == mEnd) break;
        if (*mP == '/') {  // an end tag
            if (mOpen.size() > 1) mOpen.pop_back();
            mP = after(mP, mEnd, ">");
            continue;
        }
        if (*mP == '?') {  // a processing instruction, such as the packet wrapper
            mP = after(mP, mEnd, "?>");
            continue;
        }
        if (*mP == '!') {
            if (startsWith(mP, mEnd, "!--")) {
                mP = after(mP + 3, mEnd, "-->");
            } else if (startsWith(mP, mEnd, "![CDATA[")) {
                mP = after(mP, mEnd, "]]>");
            } else {
                return Verdict::Declaration;
            }
            continue;
        }
        // A start tag.
        const char* nameStart = mP;
        while (mP < mEnd && !isSpace(*mP) && *mP != '/' && *mP != '>') ++mP;
        const std::string_view name(nameStart, static_cast<size_t>(mP - nameStart));
        Element element;
        element.rdfRoot = localName(name) == "RDF";
        element.description = mOpen.back().rdfRoot && localName(name) == "Description";
        // The element is a property of its parent, or of the packet root when its parent
        // is a description; descriptions and array items are no property.
        Verdict v = Verdict::Accepted;
        if (mOpen.back().description)
            v = addProperty(mRootProperties);
        else if (!element.description && name != "rdf:li")
            v = addProperty(mOpen.back().properties);
        if (v != Verdict::Accepted) return v;
        // The attributes of a description are properties of the packet root, the others
        // properties of their element (fields of a struct, qualifiers).
        bool closed = false, empty = false;
        v = attributes(element.description ? mRootProperties : element.properties, closed, empty);
        if (v != Verdict::Accepted) return v;
        if (!closed) break;
        if (!empty) {
            if (mOpen.size() > static_cast<size_t>(XmpPacketScan::MAX_DEPTH)) return Verdict::TooDeep;
            mOpen.push_back(element);
        }
    }
    return Verdict::Accepted;
}

}  // namespace

XmpPacketScan::Verdict XmpPacketScan::check(const char* data, size_t length, std::string* mended,
                                             std::vector<std::string>* namespaces) {
    std::string own;
    std::string& text = mended != nullptr ? *mended : own;
    text.clear();
    if (namespaces != nullptr) namespaces->clear();
    if (data == nullptr || length == 0) return Verdict::Accepted;
    if (wideText(reinterpret_cast<const unsigned char*>(data), length)) return Verdict::NotUtf8;
    const XmpTextMend::Result mending = XmpTextMend::mend(data, length, &text);
    if (mending != XmpTextMend::Result::Mended) text.clear();
    if (mending == XmpTextMend::Result::NotXml) return Verdict::NotXmlText;
    // The structure of the text the toolkit parses: an escape mended into a space may
    // end a name.
    StructureScan scan = mending == XmpTextMend::Result::Clean ? StructureScan(data, length)
                                                                : StructureScan(text.data(), text.size());
    const Verdict verdict = scan.run();
    if (verdict != Verdict::Accepted) {
        text.clear();
    } else if (namespaces != nullptr) {
        *namespaces = scan.namespaces();
    }
    return verdict;
}

static_assert(XmpPacketScan::MAX_DEPTH == 256 && XmpPacketScan::MAX_SIBLINGS == 8192 &&
                  XmpPacketScan::MAX_NAMESPACES == 1024,
              "the texts below name the limits");

const char* XmpPacketScan::describe(Verdict verdict) {
    switch (verdict) {
        case Verdict::Accepted: return "accepted";
        case Verdict::TooDeep: return "elements nested deeper than 256 levels";
        case Verdict::TooManySiblings: return "more than 8192 properties of one parent";
        case Verdict::TooManyLookups: return "sibling properties that cost more than 8192 of one parent";
        case Verdict::TooManyNamespaces: return "more than 1024 namespaces";
        case Verdict::NotUtf8: return "not UTF-8 text";
        case Verdict::Declaration: return "a document type declaration";
        case Verdict::NotXmlText: return "bytes that are not XML text";
    }
    return "refused";
}

}  // namespace stereo
