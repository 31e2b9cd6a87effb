// Assembles JPEG byte layouts for tests (SOI, segments, SOS, scan bytes, EOI) and lists
// the segments, extended-XMP parts and APP15 parts of a packed file. The packers never
// decode pixels, so synthetic tables and scan data cover every layout.
#pragma once

#include <string>
#include <vector>

#include "TempDir.h"

namespace stereo {
namespace testing {

constexpr int kApp0 = 0xFFE0, kApp1 = 0xFFE1, kApp15 = 0xFFEF, kDqt = 0xFFDB, kDht = 0xFFC4,
              kSof0 = 0xFFC0, kSos = 0xFFDA, kEoi = 0xFFD9;

class JpegBuilder {
public:
    JpegBuilder& soi();
    // FF xx, the big-endian length (payload + 2), the payload.
    JpegBuilder& segment(int marker, const Bytes& payload);
    JpegBuilder& raw(const Bytes& bytes);
    JpegBuilder& app0Jfif();
    JpegBuilder& app1Exif();
    JpegBuilder& app1Xmp(const std::string& packet);
    // APP15 payload: total (big-endian), 7-byte tag, serial, data.
    JpegBuilder& app15(uint32_t total, const std::string& tag, int serial, const Bytes& data);
    // Extended-XMP payload: signature, NUL, GUID, full length and offset (big-endian), data.
    JpegBuilder& app1ExtendedXmp(const std::string& guid, uint32_t total, uint32_t offset, const Bytes& data);
    JpegBuilder& dqt();
    JpegBuilder& dht();
    JpegBuilder& sof0();
    // An SOS header, `scanBytes` of entropy-coded data (no 0xFF) and EOI.
    JpegBuilder& sosAndScan(size_t scanBytes, uint32_t seed = 7);
    // SOI, APP0, DQT, SOF0, DHT, SOS with scan data, EOI.
    static Bytes plain(size_t scanBytes = 1000);

    const Bytes& bytes() const { return mBytes; }

private:
    Bytes mBytes;
};

// The payload app1ExtendedXmp writes.
Bytes extendedXmpPayload(const std::string& guid, uint32_t total, uint32_t offset, const Bytes& data);

struct ParsedSegment {
    int marker = 0;
    size_t offset = 0;
    Bytes payload;
    std::string kind() const;  // "SOI"-less short name, e.g. "APP0", "XMP", "EXT", "C:DEPTHBF", "DQT"
};

// Segments up to and including SOS (the SOS entry has an empty payload); the test data
// is well formed.
std::vector<ParsedSegment> listSegments(const Bytes& jpeg);
// Kinds of listSegments, joined by spaces.
std::string layout(const Bytes& jpeg);
// Everything from the SOS marker on.
Bytes imageData(const Bytes& jpeg);

struct ExtendedPart {
    std::string guid;
    uint32_t total = 0;
    uint32_t offset = 0;
    size_t payloadSize = 0;
    Bytes data;
};
std::vector<ExtendedPart> extendedParts(const Bytes& jpeg);

struct CustomPart {
    uint32_t total = 0;
    std::string tag;
    int serial = 0;
    size_t payloadSize = 0;
    Bytes data;
};
std::vector<CustomPart> customParts(const Bytes& jpeg);

// The standard XMP packet of the file (after the signature and NUL), empty when none.
std::string standardPacket(const Bytes& jpeg);

}  // namespace testing
}  // namespace stereo
