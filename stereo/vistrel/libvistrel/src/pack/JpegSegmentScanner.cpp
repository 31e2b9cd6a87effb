#include "pack/JpegSegmentScanner.h"

#include <cstring>

#include "pack/PackUtils.h"

namespace stereo {

namespace {

bool isStandalone(int code) { return code == 0x01 || (code >= 0xD0 && code <= 0xD7); }  // TEM, RSTn

// Segments that may stand after a scan: DHT, DAC, SOS, DQT, DNL, DRI, APPn and COM.
bool followsScan(int code) {
    return code == 0xC4 || code == 0xCC || (code >= 0xDA && code <= 0xDD) || (code >= 0xE0 && code <= 0xEF) ||
           code == 0xFE;
}

// Walks from the marker at `at` (the image's first SOS) to the end of EOI; -1 when
// the walk cannot get there. Every index is checked against `size` before it is read.
int64_t endAfterScan(const uint8_t* data, size_t size, size_t at) {
    for (;;) {
        // A marker, after any fill bytes.
        if (at >= size || data[at] != 0xFF) return -1;
        while (at < size && data[at] == 0xFF) ++at;
        if (at >= size) return -1;
        const int code = data[at++];
        if (code == 0xD9) return static_cast<int64_t>(at);
        if (!followsScan(code) || size - at < 2) return -1;
        const size_t length = (size_t(data[at]) << 8) | data[at + 1];
        if (length < 2 || length > size - at) return -1;
        at += length;
        if (code != 0xDA) continue;
        // Entropy-coded data runs to the first 0xFF that starts neither a stuffed zero
        // byte nor a restart marker.
        for (;;) {
            const void* found = at < size ? memchr(data + at, 0xFF, size - at) : nullptr;
            if (found == nullptr) return -1;
            at = static_cast<size_t>(static_cast<const uint8_t*>(found) - data);
            size_t next = at + 1;
            while (next < size && data[next] == 0xFF) ++next;
            if (next >= size) return -1;
            const uint8_t c = data[next];
            if (c != 0x00 && (c < 0xD0 || c > 0xD7)) {
                at = next - 1;  // the marker's last 0xFF
                break;
            }
            at = next + 1;
        }
    }
}

}  // namespace

JpegSegmentScanner::Result JpegSegmentScanner::scan(BufferTypeInputStream& in) {
    Result result;
    in.seek(0);
    if (in.readUnsignedShort() != PackUtils::SOI) return result;
    result.segments.reserve(50);
    for (;;) {
        const int at = in.getFilePointer();
        const int first = in.read();
        if (first < 0) {
            result.stop = Stop::EndOfData;
            result.stopOffset = at;
            break;
        }
        if (first != 0xFF) {
            result.stop = Stop::Malformed;
            result.stopOffset = at;
            break;
        }
        int code = in.read();
        while (code == 0xFF) code = in.read();  // fill bytes before a marker
        if (code < 0) {
            result.stop = Stop::EndOfData;
            result.stopOffset = at;
            break;
        }
        const int offset = in.getFilePointer() - 2;
        const int marker = 0xFF00 | code;
        result.stopOffset = offset;
        if (marker == PackUtils::SOS) {
            result.stop = Stop::ReachedSos;
            break;
        }
        if (code == 0x00 || marker == PackUtils::SOI || marker == PackUtils::EOI) {
            result.stop = Stop::Malformed;
            break;
        }
        Segment segment;
        segment.marker = marker;
        segment.offset = offset;
        if (isStandalone(code)) {
            result.segments.push_back(segment);
            continue;
        }
        const int length = in.readUnsignedShort();
        if (length < 2 || static_cast<int64_t>(offset) + 2 + length > in.count()) {
            result.stop = Stop::Malformed;
            break;
        }
        segment.length = length;
        result.segments.push_back(segment);
        in.skip(length - 2);
    }
    return result;
}

int JpegSegmentScanner::imageEnd(BufferTypeInputStream& in) {
    const Result walk = scan(in);
    in.seek(0);
    if (!walk.complete()) return -1;
    StereoBuffer data;
    const int count = in.readView(data, in.count());
    in.seek(0);
    if (count != in.count()) return -1;
    const int64_t end = endAfterScan(data.data, data.size, static_cast<size_t>(walk.stopOffset));
    return end > 0 && end <= count ? static_cast<int>(end) : -1;
}

bool JpegSegmentScanner::isFrameOrTable(int marker) {
    if (marker >= 0xFFC0 && marker <= 0xFFCF) return marker != 0xFFC8;
    return marker == PackUtils::DQT || marker == 0xFFDD;
}

bool JpegSegmentScanner::isMetadata(int marker) { return (marker >= 0xFFE0 && marker <= 0xFFEF) || marker == 0xFFFE; }

}  // namespace stereo
