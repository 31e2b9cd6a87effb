#include "pack/JpegSegmentScanner.h"

#include "pack/PackUtils.h"

namespace stereo {

namespace {
bool isStandalone(int code) { return code == 0x01 || (code >= 0xD0 && code <= 0xD7); }  // TEM, RSTn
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

bool JpegSegmentScanner::isFrameOrTable(int marker) {
    if (marker >= 0xFFC0 && marker <= 0xFFCF) return marker != 0xFFC8;
    return marker == PackUtils::DQT || marker == 0xFFDD;
}

}  // namespace stereo
