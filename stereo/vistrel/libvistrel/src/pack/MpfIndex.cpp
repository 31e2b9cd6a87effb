// Rewrites the MPF index of a packed JPEG so that its offsets point at images that moved when the
// segments before them changed size. follow() finds the first MPF APP2 segment in both the source
// and the packed buffer, and acts only when the packed one is a byte-for-byte copy. findEntries
// locates the MP entries through the TIFF-style IFD, and TiffBytes reads and rewrites them in the
// index's own byte order, directly inside the packed buffer. Entries that point into the
// carried-over tail are shifted by how far that tail moved. The first image's size grows or
// shrinks by the same amount.
#define LOG_TAG "Vistrel/MpfIndex"

#include "pack/MpfIndex.h"

#include <cstring>
#include <log/log.h>

#include "buffer/BufferTypeInputStream.h"
#include "pack/JpegSegmentScanner.h"

namespace stereo {

namespace {

constexpr int kApp2 = 0xFFE2;
constexpr char kSignature[4] = {'M', 'P', 'F', '\0'};
constexpr uint32_t kMpEntryTag = 0xB002;
constexpr uint32_t kUndefined = 7;
constexpr uint32_t kEntrySize = 16;

// The first APP2 segment with the MPF signature, or null.
const JpegSegmentScanner::Segment* findIndex(const StereoBuffer& data, const JpegSegmentScanner::Result& walk) {
    for (const auto& segment : walk.segments)
        if (segment.marker == kApp2 && segment.payloadSize() >= static_cast<int>(sizeof kSignature) &&
            memcmp(data.data + segment.payloadOffset(), kSignature, sizeof kSignature) == 0)
            return &segment;
    return nullptr;
}

// The TIFF-style bytes after the signature, read and written in their own byte order;
// every access is checked against their size.
class TiffBytes {
public:
    TiffBytes(uint8_t* data, uint32_t size) : mData(data), mSize(size) {}

    // Needs 8 bytes: the 4-byte order mark and the 4-byte offset of the first IFD.
    bool readOrder() {
        if (mSize < 8) return false;
        if (memcmp(mData, "II*\0", 4) == 0) mLittle = true;
        else if (memcmp(mData, "MM\0*", 4) == 0) mLittle = false;
        else return false;
        return true;
    }
    // The test is written so that at + width cannot overflow. The bytes 01 02 read as 0x0201
    // little-endian and as 0x0102 big-endian.
    bool get(uint64_t at, uint32_t width, uint32_t& value) const {
        if (at > mSize || width > mSize - at) return false;
        value = 0;
        for (uint32_t i = 0; i < width; ++i) {
            const uint32_t byte = mData[at + i];
            value |= mLittle ? byte << (8 * i) : byte << (8 * (width - 1 - i));
        }
        return true;
    }
    void put32(uint64_t at, uint32_t value) {  // `at` was read with get()
        for (int i = 0; i < 4; ++i) mData[at + i] = static_cast<uint8_t>(value >> (mLittle ? 8 * i : 8 * (3 - i)));
    }

private:
    uint8_t* mData;
    uint32_t mSize;
    bool mLittle = false;
};

// Where the MP entries lie in `tiff` and how many there are; the reason when they
// cannot be found whole.
const char* findEntries(TiffBytes& tiff, uint64_t& entries, uint32_t& count) {
    uint32_t ifd = 0, fields = 0, last = 0;
    if (!tiff.readOrder()) return "no byte-order mark";
    // The IFD: a count, 12 bytes per field, the offset of the next IFD.
    if (!tiff.get(4, 4, ifd) || !tiff.get(ifd, 2, fields) ||
        !tiff.get(uint64_t(ifd) + 2 + 12 * uint64_t(fields), 4, last))
        return "the index lies outside its segment";
    for (uint32_t i = 0; i < fields; ++i) {
        const uint64_t field = uint64_t(ifd) + 2 + 12 * uint64_t(i);
        uint32_t tag = 0, type = 0, size = 0, offset = 0;
        // Not checked, since the field table was shown to lie inside.
        tiff.get(field, 2, tag);
        tiff.get(field + 2, 2, type);
        tiff.get(field + 4, 4, size);
        tiff.get(field + 8, 4, offset);
        if (tag != kMpEntryTag) continue;
        if (type != kUndefined || size == 0 || size % kEntrySize != 0) return "malformed MP entries";
        // Probing the entries' last byte shows that all of them lie inside.
        if (!tiff.get(uint64_t(offset) + size - 1, 1, last)) return "the MP entries lie outside their segment";
        entries = offset;
        count = size / kEntrySize;
        return nullptr;
    }
    return "no MP entries";
}

}  // namespace

// Edits `packed` in place. sourceTail is where the source bytes copied to the end of `packed`
// began.
void MpfIndex::follow(const StereoBuffer& source, int sourceTail, const StereoBuffer& packed) {
    if (source.isEmpty() || packed.isEmpty() || sourceTail < 0 || static_cast<uint32_t>(sourceTail) > source.size)
        return;
    BufferTypeInputStream sourceIn(source);
    const JpegSegmentScanner::Result sourceWalk = JpegSegmentScanner::scan(sourceIn);
    const JpegSegmentScanner::Segment* before = findIndex(source, sourceWalk);
    if (before == nullptr) return;
    BufferTypeInputStream packedIn(packed);
    const JpegSegmentScanner::Result packedWalk = JpegSegmentScanner::scan(packedIn);
    const JpegSegmentScanner::Segment* after = findIndex(packed, packedWalk);
    // Only an untouched copy still holds the source's offsets, so only then can they be shifted.
    if (after == nullptr || after->length != before->length ||
        memcmp(packed.data + after->offset, source.data + before->offset, before->length + 2) != 0) {
        ALOGW("<follow> the MPF index was not carried over as it was; not updated");
        return;
    }
    const uint32_t signature = sizeof kSignature;
    TiffBytes tiff(packed.data + after->payloadOffset() + signature,
                   static_cast<uint32_t>(after->payloadSize()) - signature);
    uint64_t entries = 0;
    uint32_t count = 0;
    if (const char* why = findEntries(tiff, entries, count)) {
        ALOGW("<follow> MPF index left as it was: %s", why);
        return;
    }
    // Offsets in the index count from the byte-order mark.
    const int64_t oldBase = int64_t(before->payloadOffset()) + signature;
    const int64_t newBase = int64_t(after->payloadOffset()) + signature;
    const int64_t tailSize = int64_t(source.size) - sourceTail;
    // The shift of the carried-over bytes. For a 1000-byte source with sourceTail 600 and a
    // 1100-byte packed file, the tail moves from 600 to 700, so moved is 100.
    const int64_t moved = (int64_t(packed.size) - tailSize) - sourceTail;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t entry = entries + uint64_t(i) * kEntrySize;
        uint32_t size = 0, offset = 0;
        tiff.get(entry + 4, 4, size);
        tiff.get(entry + 8, 4, offset);
        // The first image's size is meant to change by `moved`, e.g. from 600 to 700.
        if (offset == 0) {
            // The image that starts the file: the first, whose size changes with it.
            const int64_t resized = int64_t(size) + moved;
            if (i == 0 && size != 0 && resized > 0 && resized <= int64_t(UINT32_MAX))
                tiff.put32(entry + 4, static_cast<uint32_t>(resized));
            continue;
        }
        const int64_t start = oldBase + offset;
        // The absolute position in the source, moved, then made relative to the new base. With
        // oldBase 24, newBase 64, offset 576 and moved 100: start is 600 and now is 636.
        const int64_t now = start + moved - newBase;
        // An entry that points before the tail or past the source cannot be placed and is left
        // unchanged.
        if (start < sourceTail || start >= int64_t(source.size) || now <= 0 || now > int64_t(UINT32_MAX)) {
            ALOGW("<follow> MP entry %u points outside what follows the first image; left as it was", i + 1);
            continue;
        }
        tiff.put32(entry + 8, static_cast<uint32_t>(now));
    }
}

}  // namespace stereo
