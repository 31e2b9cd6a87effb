// Walks the segments of a JPEG from SOI up to SOS without trusting it: every length is
// checked against the data before the walk moves on, and anything that is not a
// well-formed segment ends the walk.
#pragma once

#include <cstdint>
#include <vector>

#include "buffer/BufferTypeInputStream.h"

namespace stereo {

class JpegSegmentScanner {
public:
    struct Segment {
        int marker = 0;  // 0xFFxx
        int offset = 0;  // of the marker's first byte
        int length = 0;  // length field (payload + 2); 0 for a marker without one
        bool hasLength() const { return length != 0; }
        int payloadOffset() const { return offset + 4; }
        int payloadSize() const { return length >= 2 ? length - 2 : 0; }
        int end() const { return offset + 2 + length; }
    };

    enum class Stop {
        NoSoi,       // the data does not begin with SOI
        ReachedSos,  // the walk found SOS at `stopOffset`
        EndOfData,   // the data ended before SOS
        Malformed,   // a byte that is no marker, a bad length, or SOI/EOI before SOS
    };

    struct Result {
        std::vector<Segment> segments;
        Stop stop = Stop::NoSoi;
        int stopOffset = 0;
        bool complete() const { return stop == Stop::ReachedSos; }
    };

    // Scans `in` from its start; leaves the read position where the walk stopped.
    static Result scan(BufferTypeInputStream& in);

    // End of the image (the offset just after its EOI): walks its segments, then the
    // entropy-coded data after SOS without decoding it (stuffed zero bytes, restart
    // markers, fill bytes) and the segments between scans (tables, comments, the number
    // of lines, the further scans of a progressive image). -1 when the data ends, or
    // holds a marker that has no place there, before EOI. Of a file that holds several
    // images (an MPF photo), this is the end of the first. Leaves the read position at
    // the start.
    static int imageEnd(BufferTypeInputStream& in);

    // Markers of the frame and its tables: SOFn (but for the reserved 0xFFC8), DHT,
    // DAC, DQT and DRI. The image data of a JPEG starts at the first of them.
    static bool isFrameOrTable(int marker);
    // Markers of the segments that describe the photo rather than code its image: APPn
    // and COM.
    static bool isMetadata(int marker);
};

}  // namespace stereo
