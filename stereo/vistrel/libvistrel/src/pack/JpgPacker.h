// The only code that reads or writes the JPEG byte layout. Unpacking walks the segments
// up to SOS and hands the payloads of the XMP and known APP15 segments to the other
// packers; packing writes a new JPEG with the XMP block after SOI (or after a leading
// Exif segment), the APP15 block before the first table, and the image data of the
// source or of a replacement image. A replacement takes the place of the source from its
// first frame or table segment on; the APPn and COM segments the source holds between
// its tables stay, ahead of the replacement's tables. What follows the source's image (a
// motion photo's video, an MPF photo's further images) stays at the end, and an MPF index
// is updated to point at it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "buffer/BufferTypeInputStream.h"
#include "buffer/BufferTypeOutputStream.h"
#include "pack/IPacker.h"
#include "pack/JpegSegmentScanner.h"

namespace stereo {

struct Section {
    int marker = 0;
    int offset = 0;  // of the marker in the source; 0 for a segment made from a payload
    int length = 0;  // length field: payload + 2; 0 for a source marker without one
    std::string type;
    StereoBuffer buffer;  // payload of a made segment
};

using SectionList = std::vector<std::unique_ptr<Section>>;

class JpgPacker : public IPacker {
public:
    explicit JpgPacker(PackInfo* packInfo) : IPacker(packInfo) {}

    void pack() override;
    void unpack() override;

    // Walks and classifies the segments of `in`; `walk` (optional) receives how the
    // walk ended.
    SectionList parseAppInfoFromStream(BufferTypeInputStream& in, JpegSegmentScanner::Result* walk = nullptr);
    void checkAppSectionTypeInStream(BufferTypeInputStream& in, Section* section);
    int findProperLocationForXmp(const SectionList& sections);
    // One section per payload; null for an empty payload.
    SectionList makeJpgSections(int marker, const BufferList& payloads);
    // Writes the packed JPEG; false (with nothing reliable in `out`) when the source or
    // the replacement image cannot be packed.
    bool pack(BufferTypeInputStream& in, BufferTypeOutputStream& out, const Section* standardXmp,
              const SectionList* extendedXmp, const SectionList* customized);
    void writeSectionToStream(BufferTypeInputStream& in, BufferTypeOutputStream& out, const Section* section);
    void writeSectionToStream(BufferTypeOutputStream& out, const Section* section);
    void writeXmp(BufferTypeOutputStream& out, const Section* standardXmp, const SectionList* extendedXmp);
    void writeCust(BufferTypeOutputStream& out, const SectionList* customized);
    void copyToStreamWithFixBuffer(BufferTypeInputStream& in, BufferTypeOutputStream& out);
    // Copies a replacement image from its first frame or table segment on; false when
    // it is not a well-formed JPEG with such a segment.
    bool writeImageBuffer(BufferTypeInputStream& in, BufferTypeOutputStream& out);
    std::string getSectionTag(const Section* section);

private:
    // What follows the source's segments in the packed JPEG. Without a replacement image,
    // the source from its SOS on. With one, the replacement's image data up to
    // `replacementEnd`, then the source from `sourceFrom` (the end of its image: a motion
    // photo's video, an MPF photo's further images, a trailer) to its end.
    struct Tail {
        int sourceFrom = -1;      // -1 when unknown: nothing of the source follows a replacement
        int replacementEnd = -1;  // -1: the replacement to its end, and nothing after it
    };
    Tail planTail(BufferTypeInputStream& source, const StereoBuffer& replacement);
    bool packLayout(BufferTypeInputStream& in, BufferTypeOutputStream& out, const Section* standardXmp,
                    const SectionList* extendedXmp, const SectionList* customized, const Tail& tail);
    // Copies a replacement image from its first frame or table segment up to `end`.
    bool writeImageUpTo(BufferTypeInputStream& in, BufferTypeOutputStream& out, int end);
    bool isDroppedType(const std::string& type) const;
};

}  // namespace stereo
