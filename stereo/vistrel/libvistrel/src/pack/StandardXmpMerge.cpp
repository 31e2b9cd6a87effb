#define LOG_TAG "Vistrel/XmpPacker"

#include "pack/StandardXmpMerge.h"

#include <cstring>
#include <log/log.h>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "meta/XmpToolkit.h"
#include "pack/XmpExtractor.h"
#include "pack/XmpPacker.h"

namespace stereo {

namespace {

// A segment that reads: its payload and its properties.
struct Segment {
    StereoBuffer payload;
    XmpToolkit::Meta meta;
};

// The content of the rdf:RDF element of a packet the toolkit serialized, and what
// surrounds it. Values are escaped ('<' as "&lt;"), so the tags are found by their text.
struct Envelope {
    std::string head, body, tail;
};

bool cutEnvelope(const std::string& text, Envelope* out) {
    const size_t open = text.find("<rdf:RDF");
    const size_t bodyStart = open == std::string::npos ? std::string::npos : text.find('>', open);
    const size_t bodyEnd = text.rfind("</rdf:RDF>");
    if (bodyStart == std::string::npos || bodyEnd == std::string::npos || bodyEnd <= bodyStart) return false;
    out->head = text.substr(0, bodyStart + 1);
    out->body = text.substr(bodyStart + 1, bodyEnd - bodyStart - 1);
    out->tail = text.substr(bodyEnd);
    return true;
}

// Where the value of the rdf:about attribute that the toolkit writes first on a
// description starts and ends in `body`; false when it is not there.
bool aboutValue(const std::string& body, size_t* start, size_t* end) {
    static const std::string kAbout = "<rdf:Description rdf:about=\"";
    const size_t at = body.find(kAbout);
    if (at == std::string::npos) return false;
    *start = at + kAbout.size();
    *end = body.find('"', *start);
    return *end != std::string::npos;
}

std::string toolkitError(int id) { return "toolkit error " + std::to_string(id) + ": " + XmpToolkit::errorText(id); }

// The packet of the model of `segments` (file order), or false with `why`.
bool mergedPacket(std::vector<Segment>& segments, std::string* merged, std::string* why) {
    // A property leaves every segment before the last one that holds it.
    std::set<std::pair<std::string, std::string>> later;
    for (auto segment = segments.rbegin(); segment != segments.rend(); ++segment)
        for (const auto& property : XmpToolkit::topLevelProperties(segment->meta))
            if (!later.insert(property).second) XmpToolkit::deleteProperty(segment->meta, property.first, property.second);

    std::vector<Envelope> envelopes(segments.size());
    size_t named = segments.size();  // the last segment whose description names its resource
    for (size_t i = 0; i < segments.size(); ++i) {
        std::string text;
        int error = 0;
        if (!XmpToolkit::serialize(segments[i].meta, &text, &error)) {
            *why = toolkitError(error);
            return false;
        }
        if (!cutEnvelope(text, &envelopes[i])) {
            *why = "no rdf:RDF element in a serialized segment";
            return false;
        }
        size_t start = 0, end = 0;
        if (aboutValue(envelopes[i].body, &start, &end) && end > start) named = i;
    }
    // The toolkit refuses descriptions that name different resources: the last name wins.
    for (size_t i = 0; i < segments.size(); ++i) {
        size_t start = 0, end = 0;
        if (i != named && aboutValue(envelopes[i].body, &start, &end)) envelopes[i].body.erase(start, end - start);
    }
    std::string text = envelopes.back().head;
    for (const Envelope& envelope : envelopes) text += envelope.body;
    text += envelopes.back().tail;

    int error = 0;
    std::string unread;
    XmpToolkit::Meta meta = XmpToolkit::parse(text.data(), text.size(), &error, &unread);
    if (!unread.empty() || !meta.valid()) {
        *why = unread.empty() ? toolkitError(error) : unread;
        return false;
    }
    if (!XmpToolkit::serialize(meta, merged, &error)) {
        *why = toolkitError(error);
        return false;
    }
    return true;
}

}  // namespace

void StandardXmpMerge::apply(PackInfo& packInfo) {
    packInfo.standardXmpUnread.clear();
    const BufferList& payloads = packInfo.packedStandardXmpSegments;
    const size_t count = payloads.size();
    if (count < 2) return;
    if (!XmpToolkit::init()) {
        ALOGE("<unpack> XMP toolkit unavailable, the %zu standard XMP segments are not read", count);
        packInfo.standardXmpUnread = "the XMP toolkit is unavailable";
        return;
    }

    std::vector<Segment> readable;
    for (size_t i = 0; i < count; ++i) {
        StereoBuffer packet;
        if (!XmpExtractor::standardPacket(payloads[i], packet) || packet.size == 0) continue;
        int error = 0;
        std::string unread;
        XmpToolkit::Meta meta = XmpToolkit::parse(reinterpret_cast<const char*>(packet.data), packet.size, &error,
                                                  &unread);
        if (!unread.empty()) {
            ALOGE("<unpack> standard XMP segment %zu of %zu is not read (%s)", i + 1, count, unread.c_str());
            if (packInfo.standardXmpUnread.empty())
                packInfo.standardXmpUnread =
                    "segment " + std::to_string(i + 1) + " of " + std::to_string(count) + ": " + unread;
            continue;
        }
        // A packet without an element (whitespace, padding in a packet wrapper), which
        // the toolkit does not take, counts as none.
        if (meta.valid()) readable.push_back({payloads[i], std::move(meta)});
    }
    if (readable.empty()) return;
    if (readable.size() == 1) {
        packInfo.packedStandardXmpBuf = readable.front().payload;
        return;
    }
    std::string merged, why;
    if (!mergedPacket(readable, &merged, &why)) {
        ALOGE("<unpack> the %zu standard XMP segments do not merge (%s); the last that reads is taken", count,
              why.c_str());
        if (packInfo.standardXmpUnread.empty()) packInfo.standardXmpUnread = "the segments do not merge: " + why;
        packInfo.packedStandardXmpBuf = readable.back().payload;
        return;
    }
    packInfo.packedStandardXmpBuf =
        XmpPacker::standardPayload(StereoBuffer(reinterpret_cast<uint8_t*>(&merged[0]), merged.size()));
}

}  // namespace stereo
