#define LOG_TAG "Vistrel/StandardXmpMerge"

#include "pack/StandardXmpMerge.h"

#include <log/log.h>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "meta/XmpPacketScan.h"
#include "meta/XmpToolkit.h"
#include "pack/XmpExtractor.h"
#include "pack/XmpPacker.h"
#include "util/NeverDestroyed.h"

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
    static const std::string& kAbout =
        neverDestroyed<const std::string>("<rdf:Description rdf:about=\"");
    const size_t at = body.find(kAbout);
    if (at == std::string::npos) return false;
    *start = at + kAbout.size();
    *end = body.find('"', *start);
    return *end != std::string::npos;
}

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
            *why = XmpToolkit::errorReason(error);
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
        *why = unread.empty() ? XmpToolkit::errorReason(error) : unread;
        return false;
    }
    if (!XmpToolkit::serialize(meta, merged, &error)) {
        *why = XmpToolkit::errorReason(error);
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
    // Keeps the first reason a segment is not read, after a log.
    auto notRead = [&](size_t index, const std::string& why) {
        ALOGE("<unpack> standard XMP segment %zu of %zu is not read (%s)", index + 1, count, why.c_str());
        if (packInfo.standardXmpUnread.empty())
            packInfo.standardXmpUnread =
                "segment " + std::to_string(index + 1) + " of " + std::to_string(count) + ": " + why;
    };

    // The packets the bounded scan accepts, each on its own and then all of them
    // together: the model costs the toolkit no more than one packet may.
    struct Candidate {
        size_t index;
        StereoBuffer payload, packet;
    };
    std::vector<Candidate> accepted;
    std::string together;
    for (size_t i = 0; i < count; ++i) {
        StereoBuffer packet;
        if (!XmpExtractor::standardPacket(payloads[i], packet) || packet.size == 0) continue;
        const char* text = reinterpret_cast<const char*>(packet.data);
        const XmpPacketScan::Verdict verdict = XmpPacketScan::check(text, packet.size);
        if (verdict != XmpPacketScan::Verdict::Accepted) {
            notRead(i, XmpPacketScan::describe(verdict));
            continue;
        }
        accepted.push_back({i, payloads[i], packet});
        together.append(text, packet.size);
    }
    if (accepted.size() > 1) {
        const XmpPacketScan::Verdict verdict = XmpPacketScan::check(together.data(), together.size());
        if (verdict != XmpPacketScan::Verdict::Accepted) {
            ALOGE("<unpack> the %zu standard XMP segments are not read together (%s); the last is taken", count,
                  XmpPacketScan::describe(verdict));
            if (packInfo.standardXmpUnread.empty())
                packInfo.standardXmpUnread = std::string("the segments together: ") + XmpPacketScan::describe(verdict);
            packInfo.packedStandardXmpBuf = accepted.back().payload;
            return;
        }
    }
    std::string().swap(together);
    if (!XmpToolkit::init()) {
        ALOGE("<unpack> XMP toolkit unavailable, the %zu standard XMP segments are not read", count);
        if (packInfo.standardXmpUnread.empty()) packInfo.standardXmpUnread = "the XMP toolkit is unavailable";
        return;
    }

    std::vector<Segment> readable;
    for (const Candidate& candidate : accepted) {
        int error = 0;
        std::string unread;
        XmpToolkit::Meta meta = XmpToolkit::parse(reinterpret_cast<const char*>(candidate.packet.data),
                                                  candidate.packet.size, &error, &unread);
        if (!unread.empty()) {
            notRead(candidate.index, unread);
            continue;
        }
        // A packet without an element (whitespace, padding in a packet wrapper), which
        // the toolkit does not take, counts as none.
        if (meta.valid()) readable.push_back({candidate.payload, std::move(meta)});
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
