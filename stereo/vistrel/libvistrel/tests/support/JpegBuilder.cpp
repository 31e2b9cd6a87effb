/*
 * Builds JPEG byte strings for tests by appending to one byte vector through chainable calls, and
 * parses such strings back. Every marker segment goes through segment, so each payload gets the
 * same big-endian length framing. The payload layouts written by app15 and app1ExtendedXmp are
 * read back by customParts and extendedParts at the same fixed offsets. listSegments walks the
 * file from SOI up to SOS, and layout, imageData, standardPacket and the part readers all build on
 * that walk.
 */
#include "JpegBuilder.h"

#include <cstring>
#include <stdexcept>

namespace stereo {
namespace testing {

namespace {
// The explicit length of 29 keeps the trailing NUL in the string; standardPacket skips exactly
// these 29 bytes to reach the packet.
const std::string kXmpSignature("http://ns.adobe.com/xap/1.0/\0", 29);
// 35 bytes including the NUL, so the GUID of an extended part starts at payload offset 35.
const std::string kExtSignature("http://ns.adobe.com/xmp/extension/\0", 35);

// Reads big-endian without bounds checks, so callers check the payload size first.
uint32_t be32(const Bytes& b, size_t at) {
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}
bool startsWith(const Bytes& b, const std::string& s) {
    return b.size() >= s.size() && memcmp(b.data(), s.data(), s.size()) == 0;
}
}  // namespace

JpegBuilder& JpegBuilder::soi() { return raw({0xFF, 0xD8}); }

// The length counts its own two bytes but not the marker, so the payload can be at most 0xFFFD
// bytes; for example, a 14-byte payload is written as 00 10. Only the low byte of the marker is
// emitted, so kApp1 becomes FF E1.
JpegBuilder& JpegBuilder::segment(int marker, const Bytes& payload) {
    const size_t length = payload.size() + 2;
    if (length > 0xFFFF) throw std::invalid_argument("segment too long");
    raw({0xFF, uint8_t(marker & 0xFF), uint8_t(length >> 8), uint8_t(length & 0xFF)});
    return raw(payload);
}

JpegBuilder& JpegBuilder::raw(const Bytes& bytes) {
    mBytes.insert(mBytes.end(), bytes.begin(), bytes.end());
    return *this;
}

JpegBuilder& JpegBuilder::app0Jfif() {
    return segment(kApp0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
}

JpegBuilder& JpegBuilder::app1Exif() {
    // The explicit length keeps the embedded NULs: "Exif" plus two NULs, then a big-endian TIFF
    // header whose first IFD sits at offset 8 and has zero entries.
    Bytes payload = bytesOf(std::string("Exif\0\0MM\0*\0\0\0\x08\0\0", 16));
    return segment(kApp1, payload);
}

JpegBuilder& JpegBuilder::app1Xmp(const std::string& packet) { return segment(kApp1, bytesOf(kXmpSignature + packet)); }

// The tag is cut or NUL-padded to 7 bytes and only the low 8 bits of serial are kept, so the data
// always starts at payload offset 12, which is where customParts reads it.
JpegBuilder& JpegBuilder::app15(uint32_t total, const std::string& tag, int serial, const Bytes& data) {
    Bytes payload = {uint8_t(total >> 24), uint8_t(total >> 16), uint8_t(total >> 8), uint8_t(total)};
    std::string t = tag;
    t.resize(7, '\0');
    payload.insert(payload.end(), t.begin(), t.end());
    payload.push_back(uint8_t(serial));
    payload.insert(payload.end(), data.begin(), data.end());
    return segment(kApp15, payload);
}

// With a 32-character GUID the data starts at offset 75 (35 + 32 + 4 + 4), the offsets that
// extendedParts assumes.
Bytes extendedXmpPayload(const std::string& guid, uint32_t total, uint32_t offset, const Bytes& data) {
    Bytes out = bytesOf(std::string("http://ns.adobe.com/xmp/extension/\0", 35) + guid);
    for (uint32_t v : {total, offset})
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

JpegBuilder& JpegBuilder::app1ExtendedXmp(const std::string& guid, uint32_t total, uint32_t offset, const Bytes& data) {
    return segment(kApp1, extendedXmpPayload(guid, total, offset, data));
}

JpegBuilder& JpegBuilder::dqt() {
    // The first byte 0 selects 8-bit precision and table 0, followed by 64 quantizer values of 1.
    Bytes payload(65, 1);
    payload[0] = 0;
    return segment(kDqt, payload);
}

JpegBuilder& JpegBuilder::dht() {
    // The table class/id byte is 0, one code of length 1 is declared, and all other bytes are
    // zero.
    Bytes payload(29, 0);
    payload[1] = 1;
    return segment(kDht, payload);
}

// 8-bit precision, 16x16 pixels, one component with id 1, sampling 0x11 and quantization table 0.
JpegBuilder& JpegBuilder::sof0() { return segment(kSof0, {8, 0, 16, 0, 16, 1, 1, 0x11, 0}); }

JpegBuilder& JpegBuilder::sosAndScan(size_t scanBytes, uint32_t seed) {
    segment(kSos, {1, 1, 0, 0, 63, 0});
    Bytes scan = pattern(scanBytes, seed);
    // Turning 0xFF into 0xFE keeps any marker from appearing inside the scan before EOI.
    for (auto& b : scan)
        if (b == 0xFF) b = 0xFE;
    raw(scan);
    return raw({0xFF, 0xD9});
}

Bytes JpegBuilder::plain(size_t scanBytes) {
    return JpegBuilder().soi().app0Jfif().dqt().sof0().dht().sosAndScan(scanBytes).bytes();
}

std::string ParsedSegment::kind() const {
    if (marker == kApp1) {
        if (startsWith(payload, kExtSignature)) return "EXT";
        // Matching only 28 bytes, without the NUL, is enough to identify the standard XMP
        // signature.
        if (startsWith(payload, std::string(kXmpSignature.data(), 28))) return "XMP";
        if (startsWith(payload, "Exif")) return "EXIF";
        return "APP1";
    }
    if (marker == kApp15) {
        // The c_str() conversion stops at the first NUL, so a padded tag such as "DEPTH\0\0" is
        // named "C:DEPTH".
        if (payload.size() >= 11) return std::string("C:") + std::string(payload.begin() + 4, payload.begin() + 11).c_str();
        return "APP15";
    }
    // APP15 has already been handled above, so only APP0 to APP14 reach this line.
    if (marker >= 0xFFE0 && marker <= 0xFFEF) return "APP" + std::to_string(marker - 0xFFE0);
    switch (marker) {
        case kDqt: return "DQT";
        case kDht: return "DHT";
        case kSos: return "SOS";
        case 0xFFDD: return "DRI";
    }
    // This range also holds 0xFFC4, but the switch above catches DHT first and names it.
    if (marker >= 0xFFC0 && marker <= 0xFFCF) return "SOF" + std::to_string(marker - 0xFFC0);
    if (marker >= 0xFFD0 && marker <= 0xFFD7) return "RST" + std::to_string(marker - 0xFFD0);
    // The fallback name is the marker in hex, for example "FFFE".
    char text[8];
    snprintf(text, sizeof text, "%04X", marker);
    return text;
}

std::vector<ParsedSegment> listSegments(const Bytes& jpeg) {
    std::vector<ParsedSegment> out;
    // Input that does not start with SOI yields an empty list instead of an error.
    if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return out;
    size_t at = 2;
    while (at + 2 <= jpeg.size()) {
        if (jpeg[at] != 0xFF) throw std::runtime_error("not a marker at " + std::to_string(at));
        while (at + 1 < jpeg.size() && jpeg[at + 1] == 0xFF) ++at;  // fill bytes
        ParsedSegment s;
        s.marker = 0xFF00 | jpeg[at + 1];
        s.offset = at;
        // RSTn and TEM have no length field, so the walk steps past the two marker bytes only.
        if ((s.marker >= 0xFFD0 && s.marker <= 0xFFD7) || s.marker == 0xFF01) {
            out.push_back(s);
            at += 2;
            continue;
        }
        // Entropy-coded data follows SOS without a length, so the walk stops here and leaves the
        // SOS payload empty.
        if (s.marker == kSos) {
            out.push_back(s);
            break;
        }
        // at() throws out_of_range when the length bytes lie past the end. The payload is the
        // length minus 2 bytes, starting at at + 4.
        const size_t length = (size_t(jpeg.at(at + 2)) << 8) | jpeg.at(at + 3);
        if (at + 2 + length > jpeg.size()) throw std::runtime_error("segment past the end");
        s.payload.assign(jpeg.begin() + at + 4, jpeg.begin() + at + 2 + length);
        out.push_back(s);
        at += 2 + length;
    }
    return out;
}

std::string layout(const Bytes& jpeg) {
    std::string out;
    for (const auto& s : listSegments(jpeg)) out += (out.empty() ? "" : " ") + s.kind();
    return out;
}

Bytes imageData(const Bytes& jpeg) {
    for (const auto& s : listSegments(jpeg))
        if (s.marker == kSos) return Bytes(jpeg.begin() + s.offset, jpeg.end());
    return Bytes();
}

std::vector<ExtendedPart> extendedParts(const Bytes& jpeg) {
    std::vector<ExtendedPart> out;
    for (const auto& s : listSegments(jpeg)) {
        // 75 is the smallest payload size: a 35-byte signature, a 32-byte GUID and two 4-byte
        // fields.
        if (s.kind() != "EXT" || s.payload.size() < 75) continue;
        ExtendedPart p;
        p.guid.assign(s.payload.begin() + 35, s.payload.begin() + 67);
        p.total = be32(s.payload, 67);
        p.offset = be32(s.payload, 71);
        p.payloadSize = s.payload.size();
        p.data.assign(s.payload.begin() + 75, s.payload.end());
        out.push_back(p);
    }
    return out;
}

std::vector<CustomPart> customParts(const Bytes& jpeg) {
    std::vector<CustomPart> out;
    for (const auto& s : listSegments(jpeg)) {
        // 12 bytes cover the total (4), the tag (7) and the serial (1).
        if (s.marker != kApp15 || s.payload.size() < 12) continue;
        CustomPart p;
        p.total = be32(s.payload, 0);
        // Unlike kind(), the tag here keeps its NUL padding.
        p.tag.assign(s.payload.begin() + 4, s.payload.begin() + 11);
        p.serial = s.payload[11];
        p.payloadSize = s.payload.size();
        p.data.assign(s.payload.begin() + 12, s.payload.end());
        out.push_back(p);
    }
    return out;
}

std::string standardPacket(const Bytes& jpeg) {
    std::string packet;
    for (const auto& s : listSegments(jpeg))
        if (s.kind() == "XMP" && s.payload.size() >= 29) packet.assign(s.payload.begin() + 29, s.payload.end());
    return packet;
}

}  // namespace testing
}  // namespace stereo
