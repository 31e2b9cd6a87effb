// Rebuilds a JPEG around new XMP and APP15 payloads, and splits such payloads back out of a JPEG.
// unpack() walks the segments before SOS with JpegSegmentScanner, classifies the APP1 and APP15
// payloads by their leading bytes, and hands views of them to PackInfo. pack() turns the payloads
// into sections, checks every size, fixes a Tail with planTail, then runs packLayout twice: first
// into a measuring stream, then into a buffer of the measured size. MpfIndex then corrects any MPF
// offsets. Every walk seeks the one input stream back to 0, so packLayout can be run again on the
// same stream.
#define LOG_TAG "Vistrel/JpgPacker"

#include "pack/JpgPacker.h"

#include <cstring>
#include <cutils/trace.h>
#include <limits>
#include <log/log.h>

#include "BufferManager.h"
#include "pack/MpfIndex.h"
#include "pack/PackUtils.h"
#include "util/Utils.h"

namespace stereo {

namespace {

// Streams report positions and counts as int, so no buffer that is walked or built may exceed
// INT32_MAX bytes.
constexpr int64_t kMaxStream = std::numeric_limits<int32_t>::max();

bool fitsStream(const StereoBuffer& buffer) { return buffer.size <= static_cast<uint32_t>(kMaxStream); }

// Offset of the first frame or table segment of a complete JPEG, or -1.
int imageDataOffset(BufferTypeInputStream& in) {
    // Only a walk that reached SOS has listed every segment before the image data. For SOI, APP0,
    // APP1, DQT at offset 600 and SOF0, the result is 600.
    const JpegSegmentScanner::Result walk = JpegSegmentScanner::scan(in);
    if (!walk.complete()) return -1;
    for (const auto& segment : walk.segments)
        if (JpegSegmentScanner::isFrameOrTable(segment.marker)) return segment.offset;
    return -1;
}

// Text for the walk-failure log only.
const char* stopText(JpegSegmentScanner::Stop stop) {
    switch (stop) {
        case JpegSegmentScanner::Stop::NoSoi: return "no SOI";
        case JpegSegmentScanner::Stop::ReachedSos: return "SOS";
        case JpegSegmentScanner::Stop::EndOfData: return "end of data before SOS";
        case JpegSegmentScanner::Stop::Malformed: return "malformed segment";
    }
    return "?";
}

}  // namespace

// Leaves packedJpgBuf as the new JPEG, or as an empty buffer when any size check, walk or write
// fails.
void JpgPacker::pack() {
    if (pPackInfo == nullptr) {
        ALOGW("<pack> pPackInfo is null!");
        return;
    }
    const StereoBuffer source = pPackInfo->unpackedJpgBuf;
    if (source.isEmpty()) {
        ALOGW("<pack> unpackedJpgBuf is null!");
        return;
    }
    android::ScopedTrace trace(ATRACE_TAG_ALWAYS, ">>>>JpgPacker-pack");

    std::unique_ptr<Section> standardXmp;
    if (!pPackInfo->packedStandardXmpBuf.isEmpty()) {
        standardXmp.reset(new Section);
        standardXmp->marker = PackUtils::APP1;
        // Length field counts itself: a 1000-byte payload gets 1002.
        standardXmp->length = static_cast<int>(pPackInfo->packedStandardXmpBuf.size) + 2;
        standardXmp->type = PackUtils::TYPE_STANDARD_XMP;
        standardXmp->buffer = pPackInfo->packedStandardXmpBuf;
    }
    std::unique_ptr<SectionList> extendedXmp;
    // makeJpgSections keeps a null entry for each empty payload; the writers skip nulls.
    if (pPackInfo->packedExtendedXmpBufArray != nullptr)
        extendedXmp.reset(new SectionList(makeJpgSections(PackUtils::APP1, *pPackInfo->packedExtendedXmpBufArray)));
    std::unique_ptr<SectionList> customized;
    if (pPackInfo->packedCustomizedBufArray != nullptr)
        customized.reset(new SectionList(makeJpgSections(PackUtils::APP15, *pPackInfo->packedCustomizedBufArray)));

    // Every made segment must fit its 16-bit length field, and the result a stream.
    uint64_t total = 2 + uint64_t(source.size) + uint64_t(pPackInfo->unpackedBlurImageBuf.size);
    bool fits = fitsStream(source) && fitsStream(pPackInfo->unpackedBlurImageBuf);
    auto account = [&](const Section* section) {
        if (section == nullptr) return;
        total += 4 + uint64_t(section->buffer.size);
        // The length field is 16 bits, so a payload over this limit cannot be written as one
        // segment.
        if (section->buffer.size > static_cast<uint32_t>(PackUtils::MAX_SEGMENT_PAYLOAD)) {
            ALOGE("<pack> a payload of %u bytes does not fit one segment", section->buffer.size);
            fits = false;
        }
    };
    account(standardXmp.get());
    for (const SectionList* list : {extendedXmp.get(), customized.get()})
        if (list != nullptr)
            for (const auto& section : *list) account(section.get());
    // Checked on the 64-bit sum, so the total cannot wrap before the comparison.
    if (total > static_cast<uint64_t>(kMaxStream)) fits = false;

    // The layout is written twice: once to learn its size, then into one arena buffer
    // of exactly that size, so that the result is built once and never copied.
    bool packed = false;
    if (fits) {
        BufferTypeInputStream in(source);
        // Planned once so that both passes copy the same ranges.
        const Tail tail = planTail(in, pPackInfo->unpackedBlurImageBuf);
        BufferTypeOutputStream measure{BufferTypeOutputStream::Measure()};
        // The measuring pass only counts bytes, and it fails exactly where the real pass would.
        if (packLayout(in, measure, standardXmp.get(), extendedXmp.get(), customized.get(), tail)) {
            StereoBuffer result;
            BufferManager::createBuffer(static_cast<uint32_t>(measure.size()), result);
            BufferTypeOutputStream out(result);
            // Equal sizes show that both passes laid out the same bytes, and that the buffer is
            // full with nothing left unwritten.
            packed = packLayout(in, out, standardXmp.get(), extendedXmp.get(), customized.get(), tail) &&
                     out.size() == measure.size();
            if (packed) {
                // An MPF index in the segments must point where the further images,
                // carried over in the tail, now are.
                MpfIndex::follow(source, tail.sourceFrom, result);
                pPackInfo->packedJpgBuf = result;
            }
        }
    }
    if (!packed) {
        ALOGE("<pack> cannot pack, the photo is left as it was");
        // An empty buffer tells the caller that there is no packed result.
        pPackInfo->packedJpgBuf = StereoBuffer();
    }
}

// The payloads handed to PackInfo are views into packedJpgBuf, so they are valid only while that
// buffer is.
void JpgPacker::unpack() {
    if (pPackInfo == nullptr) {
        ALOGW("<unpack> pPackInfo is null!");
        return;
    }
    const StereoBuffer file = pPackInfo->packedJpgBuf;
    if (file.isEmpty()) {
        ALOGW("<unpack> packedJpgBuf is null!");
        return;
    }
    android::ScopedTrace trace(ATRACE_TAG_ALWAYS, ">>>>JpgPacker-unpack");
    StereoBuffer standardXmp;
    BufferList standardSegments;
    // Allocated even when the file is too large, so PackInfo always receives lists, perhaps empty.
    // release() hands them over without this function deleting them.
    std::unique_ptr<BufferList> extendedXmp(new BufferList);
    std::unique_ptr<BufferList> customized(new BufferList);
    if (fitsStream(file)) {
        BufferTypeInputStream in(file);
        const SectionList sections = parseAppInfoFromStream(in);
        for (const auto& section : sections) {
            const bool isStandard = section->type == PackUtils::TYPE_STANDARD_XMP;
            const bool isExtended = section->type == PackUtils::TYPE_EXTENDED_XMP;
            // checkAppSectionTypeInStream sets a tag as an APP15 type only when isKnownTag accepts
            // it, so unknown APP15 segments are skipped here.
            const bool isCustomized = PackUtils::isKnownTag(section->type);
            if (!isStandard && !isExtended && !isCustomized) continue;
            // A view of the payload in the file, which the walk checked to lie inside
            // it; the other packers copy what they keep.
            StereoBuffer payload;
            // A marker without a length field has length 0, which gives -2. A bare length of 2
            // gives 0. Both leave the payload empty.
            const int size = section->length - 2;
            if (size > 0)
                payload = StereoBuffer(file.data + section->offset + PackUtils::APPXTAG_PLUS_LENGTHTAG_BYTE_COUNT,
                                       static_cast<uint32_t>(size));
            if (isStandard) {
                standardXmp = payload;  // the last one, unless there are several to merge
                standardSegments.push_back(payload);
            } else if (isExtended) {
                extendedXmp->push_back(payload);
            } else {
                customized->push_back(payload);
            }
        }
    } else {
        // PackInfo then receives empty buffers and empty lists.
        ALOGE("<unpack> file of %u bytes is too large", file.size);
    }
    pPackInfo->packedStandardXmpBuf = standardXmp;
    pPackInfo->packedStandardXmpSegments = std::move(standardSegments);
    pPackInfo->setExtendedXmpArray(extendedXmp.release());
    pPackInfo->setCustomizedArray(customized.release());
}

// Returns the segments found before the walk stopped, even when it did not reach SOS. Callers that
// need a complete walk check `walk`.
SectionList JpgPacker::parseAppInfoFromStream(BufferTypeInputStream& in, JpegSegmentScanner::Result* walk) {
    JpegSegmentScanner::Result result = JpegSegmentScanner::scan(in);
    if (result.stop == JpegSegmentScanner::Stop::NoSoi) {
        ALOGE("<parseAppInfoFromStream> error, find no SOI");
    } else if (!result.complete()) {
        ALOGE("<parseAppInfoFromStream> walk ended at offset %d: %s", result.stopOffset, stopText(result.stop));
    }
    SectionList sections;
    sections.reserve(result.segments.size());
    for (const auto& segment : result.segments) {
        std::unique_ptr<Section> section(new Section);
        section->marker = segment.marker;
        section->offset = segment.offset;
        section->length = segment.length;
        // Reads from `in` and moves its position, hence the seek to 0 below.
        checkAppSectionTypeInStream(in, section.get());
        sections.push_back(std::move(section));
    }
    in.seek(0);
    if (walk != nullptr) *walk = std::move(result);
    return sections;
}

// Sets type from the payload's first bytes. It stays empty for other markers and for APP1 payloads
// that match no header.
void JpgPacker::checkAppSectionTypeInStream(BufferTypeInputStream& in, Section* section) {
    if (section == nullptr) {
        ALOGW("<checkAppSectionTypeInStream> input stream or section is null!!!");
        return;
    }
    // Only the segment's own payload is read; the walk guarantees it is inside the data.
    const int payload = section->length >= 2 ? section->length - 2 : 0;
    if (section->marker == PackUtils::APP15) {
        section->type = PackUtils::TYPE_UNKNOW_APP15;
        // The tag lies after CUSTOMIZED_TOTAL_LENGTH bytes, so the payload must hold both before
        // anything is read.
        if (payload < PackUtils::CUSTOMIZED_TOTAL_LENGTH + PackUtils::TYPE_BUFFER_COUNT) return;
        uint8_t tag[PackUtils::TYPE_BUFFER_COUNT];
        StereoBuffer target(tag, sizeof tag);
        in.seek(section->offset + PackUtils::APPXTAG_PLUS_LENGTHTAG_BYTE_COUNT + PackUtils::CUSTOMIZED_TOTAL_LENGTH);
        if (in.read(target) != PackUtils::TYPE_BUFFER_COUNT) return;
        const std::string text(reinterpret_cast<const char*>(tag), sizeof tag);
        if (PackUtils::isKnownTag(text)) section->type = text;
    } else if (section->marker == PackUtils::APP1) {
        // Reads at most the extended-XMP header length, and less for a shorter payload, so the
        // read never leaves the segment.
        const int n = std::min(payload, PackUtils::XMP_EXT_HEADER_LENGTH);
        if (n <= 0) return;
        uint8_t head[PackUtils::XMP_EXT_HEADER_LENGTH];
        StereoBuffer target(head, static_cast<uint32_t>(n));
        in.seek(section->offset + PackUtils::APPXTAG_PLUS_LENGTHTAG_BYTE_COUNT);
        if (in.read(target) != n) return;
        const char* text = reinterpret_cast<const char*>(head);
        // The extended header is tested first, so a payload that matches it is never classed as
        // standard XMP.
        if (n == PackUtils::XMP_EXT_HEADER_LENGTH && PackUtils::XMP_EXT_HEADER.compare(0, n, text, n) == 0) {
            section->type = PackUtils::TYPE_EXTENDED_XMP;
        } else if (n >= PackUtils::XMP_HEADER_START_LENGTH &&
                   PackUtils::XMP_HEADER_START.compare(0, PackUtils::XMP_HEADER_START_LENGTH, text,
                                                       PackUtils::XMP_HEADER_START_LENGTH) == 0) {
            section->type = PackUtils::TYPE_STANDARD_XMP;
        } else if (n >= 4 && PackUtils::EXIF_HEADER.compare(0, 4, text, 4) == 0) {
            section->type = PackUtils::TYPE_EXIF;
        }
    }
}

// Only the first APP1 decides. In packLayout this means XMP follows SOI, unless the first segment
// is Exif, in which case XMP follows that segment.
int JpgPacker::findProperLocationForXmp(const SectionList& sections) {
    for (const auto& section : sections) {
        if (section->marker != PackUtils::APP1) continue;
        return section->type == PackUtils::TYPE_EXIF ? PackUtils::WRITE_XMP_AFTER_FIRST_APP1
                                                     : PackUtils::WRITE_XMP_BEFORE_FIRST_APP1;
    }
    return PackUtils::WRITE_XMP_AFTER_SOI;
}

// Keeps one entry per payload, so positions match the input list. An APP1 list is always typed as
// extended XMP.
SectionList JpgPacker::makeJpgSections(int marker, const BufferList& payloads) {
    SectionList sections;
    sections.reserve(payloads.size());
    for (const StereoBuffer& payload : payloads) {
        if (payload.isEmpty()) {
            sections.emplace_back();
            continue;
        }
        std::unique_ptr<Section> section(new Section);
        section->marker = marker;
        section->length = static_cast<int>(payload.size) + 2;
        section->type = marker == PackUtils::APP1 ? PackUtils::TYPE_EXTENDED_XMP : PackUtils::getCustomTypeName(payload);
        section->buffer = payload;
        sections.push_back(std::move(section));
    }
    return sections;
}

// Plans the tail afresh from the current replacement image in PackInfo.
bool JpgPacker::pack(BufferTypeInputStream& in, BufferTypeOutputStream& out, const Section* standardXmp,
                     const SectionList* extendedXmp, const SectionList* customized) {
    return packLayout(in, out, standardXmp, extendedXmp, customized, planTail(in, pPackInfo->unpackedBlurImageBuf));
}

// Without a replacement, sourceFrom is the SOS offset (or -1 if SOS is not reached) and
// replacementEnd stays -1. With one, for a 5000-byte source whose EOI ends at 3000 and a
// replacement whose EOI ends at 3900, the plan is sourceFrom 3000 and replacementEnd 3900. Any
// bytes after the replacement's EOI are dropped.
JpgPacker::Tail JpgPacker::planTail(BufferTypeInputStream& source, const StereoBuffer& replacement) {
    Tail tail;
    if (replacement.isEmpty()) {
        const JpegSegmentScanner::Result walk = JpegSegmentScanner::scan(source);
        if (walk.complete()) tail.sourceFrom = walk.stopOffset;
        return tail;
    }
    // A refocus replaces the photo's image up to its EOI; what follows it stays.
    const int end = JpegSegmentScanner::imageEnd(source);
    if (end < 0) {
        ALOGW("<pack> the end of the photo's image is not found: nothing after it is kept");
        return tail;
    }
    tail.sourceFrom = end;
    if (end == source.count()) return tail;  // nothing follows: the replacement is written whole
    BufferTypeInputStream image(replacement);
    const int imageEnd = JpegSegmentScanner::imageEnd(image);
    // When the replacement's EOI is not found, all of it is kept before the source's tail.
    tail.replacementEnd = imageEnd >= 0 ? imageEnd : image.count();
    return tail;
}

// Writes SOI, the source's segments with old XMP and known APP15 dropped, the new XMP and APP15
// blocks in their places, then either the source from SOS on, or the replacement image and the
// source's tail.
bool JpgPacker::packLayout(BufferTypeInputStream& in, BufferTypeOutputStream& out, const Section* standardXmp,
                           const SectionList* extendedXmp, const SectionList* customized, const Tail& tail) {
    JpegSegmentScanner::Result walk;
    const SectionList sections = parseAppInfoFromStream(in, &walk);
    if (!walk.complete()) return false;

    // A replacement image must be a complete JPEG, and both images are cut at their
    // first frame or table segment.
    std::unique_ptr<BufferTypeInputStream> replacement;
    if (!pPackInfo->unpackedBlurImageBuf.isEmpty()) {
        replacement.reset(new BufferTypeInputStream(pPackInfo->unpackedBlurImageBuf));
        // Checked before anything is written, so a bad replacement fails without leaving half a
        // layout.
        if (imageDataOffset(*replacement) < 0) {
            ALOGE("<pack> the replacement image is not a complete JPEG with frame and tables");
            return false;
        }
        bool sourceHasCut = false;
        for (const auto& section : sections) sourceHasCut |= JpegSegmentScanner::isFrameOrTable(section->marker);
        // Without such a segment no cut would happen, and the source's own image would stay beside
        // the replacement.
        if (!sourceHasCut) {
            ALOGE("<pack> the photo has no frame or table segment to replace");
            return false;
        }
    }

    // scan starts after the source's SOI, so no section holds it and it is written here.
    out.writeShort(PackUtils::SOI);
    bool xmpWritten = false;
    bool custWritten = false;
    bool cutDone = false;
    if (findProperLocationForXmp(sections) == PackUtils::WRITE_XMP_AFTER_SOI) {
        writeXmp(out, standardXmp, extendedXmp);
        xmpWritten = true;
    }
    for (const auto& section : sections) {
        if (cutDone) {
            // Past the cut, the source's image is replaced: of its segments only the
            // metadata of other software stays, ahead of the replacement's tables.
            if (JpegSegmentScanner::isMetadata(section->marker) && !isDroppedType(section->type))
                writeSectionToStream(in, out, section.get());
            continue;
        }
        // Exif stays where it is, and the XMP block, if not yet written, goes right after it.
        if (section->type == PackUtils::TYPE_EXIF) {
            writeSectionToStream(in, out, section.get());
            if (!xmpWritten) writeXmp(out, standardXmp, extendedXmp);
            xmpWritten = true;
            continue;
        }
        // Any other segment first flushes the XMP block ahead of it. For APP0 then Exif, XMP ends
        // up before APP0.
        if (!xmpWritten) writeXmp(out, standardXmp, extendedXmp);
        xmpWritten = true;
        const bool cut = replacement && JpegSegmentScanner::isFrameOrTable(section->marker);
        // The APP15 block goes before the first DQT or DHT, or at the cut, whichever comes first.
        if (!custWritten && (section->marker == PackUtils::DQT || section->marker == PackUtils::DHT || cut)) {
            writeCust(out, customized);
            custWritten = true;
        }
        if (cut) {
            cutDone = true;
            continue;
        }
        // Old XMP and known APP15 payloads were replaced by the blocks written above.
        if (isDroppedType(section->type)) continue;
        writeSectionToStream(in, out, section.get());
    }
    if (cutDone) {
        // replacementEnd is -1 either when nothing followed the source's image or when its end was
        // unknown. Either way only the replacement is written.
        if (tail.replacementEnd < 0) return writeImageBuffer(*replacement, out);
        if (!writeImageUpTo(*replacement, out, tail.replacementEnd)) return false;
        // sourceFrom is not -1 here, because planTail sets replacementEnd only after setting
        // sourceFrom.
        in.seek(tail.sourceFrom);
        copyToStreamWithFixBuffer(in, out);
        return true;
    }
    // No table segment came before SOS, so the APP15 block goes just before it.
    if (!custWritten) writeCust(out, customized);
    // Copies the source from SOS on: the image data, EOI and whatever follows.
    in.seek(walk.stopOffset);
    copyToStreamWithFixBuffer(in, out);
    return true;
}

// Copies a source segment as a view of its bytes. A marker without a length field gets no length,
// and a length of 2 gets no payload.
void JpgPacker::writeSectionToStream(BufferTypeInputStream& in, BufferTypeOutputStream& out, const Section* section) {
    if (section == nullptr) return;
    out.writeShort(section->marker);
    if (section->length == 0) return;  // a marker without a length field
    out.writeShort(section->length);
    if (section->length <= 2) return;
    in.seek(section->offset + PackUtils::APPXTAG_PLUS_LENGTHTAG_BYTE_COUNT);
    StereoBuffer payload;
    if (in.readView(payload, section->length - 2) > 0) out.write(payload);
}

// Writes a made segment from its own buffer.
void JpgPacker::writeSectionToStream(BufferTypeOutputStream& out, const Section* section) {
    if (section == nullptr) return;
    out.writeShort(section->marker);
    out.writeShort(section->length);
    out.write(section->buffer);
}

void JpgPacker::writeXmp(BufferTypeOutputStream& out, const Section* standardXmp, const SectionList* extendedXmp) {
    writeSectionToStream(out, standardXmp);
    if (extendedXmp == nullptr) return;
    for (const auto& section : *extendedXmp) writeSectionToStream(out, section.get());
}

void JpgPacker::writeCust(BufferTypeOutputStream& out, const SectionList* customized) {
    if (customized == nullptr) {
        // Logged only in the real pass, so a missing list is reported once.
        if (!out.measuring()) ALOGW("<writeCust> pCustomizedSections is null, return");
        return;
    }
    for (const auto& section : *customized) writeSectionToStream(out, section.get());
}

// Asks for in.count() bytes, which is at least all that is left, starting at the current position.
void JpgPacker::copyToStreamWithFixBuffer(BufferTypeInputStream& in, BufferTypeOutputStream& out) {
    // The rest of the source goes over straight from its bytes.
    StereoBuffer rest;
    if (in.readView(rest, in.count()) > 0) out.write(rest);
}

bool JpgPacker::writeImageBuffer(BufferTypeInputStream& in, BufferTypeOutputStream& out) {
    return writeImageUpTo(in, out, in.count());
}

// Copies bytes from the first frame or table segment up to `end`. For a cut at 600 and an end of
// 3900, that is 3300 bytes. It fails when `end` lies before the cut or beyond the data.
bool JpgPacker::writeImageUpTo(BufferTypeInputStream& in, BufferTypeOutputStream& out, int end) {
    const int cut = imageDataOffset(in);
    if (cut < 0 || end < cut || end > in.count()) return false;
    in.seek(cut);
    StereoBuffer image;
    if (in.readView(image, end - cut) > 0) out.write(image);
    return true;
}

// Hex text of a section's fields, followed by its type.
std::string JpgPacker::getSectionTag(const Section* section) {
    if (section == nullptr) return std::string();
    return "marker " + Utils::intToHexString(section->marker) + ", offset " + Utils::intToHexString(section->offset) +
           ", length " + Utils::intToHexString(section->length) + ", type " + section->type;
}

// Types this packer writes itself, so their old copies are never carried over.
bool JpgPacker::isDroppedType(const std::string& type) const {
    return type == PackUtils::TYPE_STANDARD_XMP || type == PackUtils::TYPE_EXTENDED_XMP || PackUtils::isKnownTag(type);
}

}  // namespace stereo
