/*
 * Builds and reads the MPF (APP2) index of multi-picture JPEG test files, and also makes an
 * MP4-style blob. multiPicture inserts an MPF segment after the leading APP0/APP1 run of the first
 * image and appends the other images. The offsets in its index are relative to the TIFF header
 * inside that segment, which mpfBase finds at the segment offset plus 8. mpImages reverses this
 * through the same listSegments walk, and Writer and get follow the same byte-order rule.
 */
#include "MultiPicture.h"

#include <cstring>

#include "JpegBuilder.h"

namespace stereo {
namespace testing {

namespace {

// Appends fixed-width integers in either byte order; for example, put(0x0102, 2) gives 02 01 in
// little-endian and 01 02 in big-endian.
class Writer {
public:
    explicit Writer(bool little) : mLittle(little) {}
    void u16(uint32_t v) { put(v, 2); }
    void u32(uint32_t v) { put(v, 4); }
    void raw(const std::string& s) { mOut.insert(mOut.end(), s.begin(), s.end()); }
    Bytes& bytes() { return mOut; }

private:
    void put(uint32_t v, int n) {
        for (int i = 0; i < n; ++i) {
            const int shift = mLittle ? 8 * i : 8 * (n - 1 - i);
            mOut.push_back(static_cast<uint8_t>(v >> shift));
        }
    }
    bool mLittle;
    Bytes mOut;
};

// Mirrors Writer::put. at() throws out_of_range on short data, and mpImages catches that.
uint32_t get(const Bytes& b, size_t at, int n, bool little) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        const uint32_t byte = b.at(at + i);
        v |= little ? byte << (8 * i) : byte << (8 * (n - 1 - i));
    }
    return v;
}

}  // namespace

// The TIFF-style header is 8 bytes and the IFD at offset 8 holds three entries: version, image
// count and entry list. Each image entry is 16 bytes.
Bytes mpfPayload(const std::vector<MpEntry>& entries, bool littleEndian) {
    Writer w(littleEndian);
    w.raw(std::string("MPF\0", 4));
    w.raw(littleEndian ? std::string("II*\0", 4) : std::string("MM\0*", 4));
    w.u32(8);  // the IFD follows the header
    w.u16(3);
    w.u16(0xB000), w.u16(7), w.u32(4), w.raw("0100");
    w.u16(0xB001), w.u16(4), w.u32(1), w.u32(static_cast<uint32_t>(entries.size()));
    // The entry list starts at 50 from the TIFF header: 8 header + 2 count + 3 × 12 entries + 4
    // next-IFD.
    w.u16(0xB002), w.u16(7), w.u32(static_cast<uint32_t>(16 * entries.size())), w.u32(8 + 2 + 3 * 12 + 4);
    w.u32(0);  // no further IFD
    for (const MpEntry& e : entries) {
        w.u32(e.attribute), w.u32(e.size), w.u32(e.offset);
        w.u16(0), w.u16(0);
    }
    return w.bytes();
}

Bytes multiPicture(const Bytes& first, const std::vector<Bytes>& others, bool littleEndian,
                   const std::vector<MpEntry>& extra, size_t indexAt) {
    size_t at = indexAt;
    // An indexAt of 0 places the segment after SOI and after any leading APP0/APP1 segments;
    // offset + 4 + payload size is the byte just past that segment.
    if (at == 0) {
        at = 2;  // after SOI
        for (const auto& s : listSegments(first)) {
            if (s.marker != kApp0 && s.marker != kApp1) break;
            at = s.offset + 4 + s.payload.size();
        }
    }
    // Zero entries are created first so the payload size is known before the offsets exist; that
    // size does not depend on the values.
    std::vector<MpEntry> entries(1 + others.size());
    entries.insert(entries.end(), extra.begin(), extra.end());
    const size_t segmentSize = 4 + mpfPayload(entries, littleEndian).size();
    // This is where the TIFF header sits in the output: FF E2, two length bytes and "MPF\0" come
    // after at.
    const size_t header = at + 8;  // marker, length, "MPF\0"
    size_t next = first.size() + segmentSize;
    entries[0] = {0x20030000, static_cast<uint32_t>(next), 0};
    for (size_t i = 0; i < others.size(); ++i) {
        // For example, with at = 20, a 1000-byte first image and a 100-byte segment, the header is
        // at 28 and the second image starts at 1100, so its offset is 1072.
        entries[i + 1] = {0x00010001, static_cast<uint32_t>(others[i].size()), static_cast<uint32_t>(next - header)};
        next += others[i].size();
    }
    JpegBuilder b;
    b.raw(Bytes(first.begin(), first.begin() + at));
    b.segment(0xFFE2, mpfPayload(entries, littleEndian));
    b.raw(Bytes(first.begin() + at, first.end()));
    for (const Bytes& other : others) b.raw(other);
    return b.bytes();
}

Bytes mpfSegment(const Bytes& jpeg) {
    for (const auto& s : listSegments(jpeg))
        if (s.marker == 0xFFE2 && s.payload.size() >= 4 && memcmp(s.payload.data(), "MPF\0", 4) == 0) return s.payload;
    return Bytes();
}

size_t mpfBase(const Bytes& jpeg) {
    for (const auto& s : listSegments(jpeg))
        if (s.marker == 0xFFE2 && s.payload.size() >= 4 && memcmp(s.payload.data(), "MPF\0", 4) == 0)
            return s.offset + 8;
    return 0;
}

std::vector<MpImage> mpImages(const Bytes& jpeg) {
    std::vector<MpImage> out;
    const size_t header = mpfBase(jpeg);
    const Bytes segment = mpfSegment(jpeg);
    if (segment.size() < 12) return out;
    const Bytes p(segment.begin() + 4, segment.end());
    // The byte order comes from the first header byte: 'I' means little-endian, anything else
    // big-endian.
    const bool little = p[0] == 'I';
    try {
        const uint32_t ifd = get(p, 4, 4, little);
        const uint32_t count = get(p, ifd, 2, little);
        for (uint32_t i = 0; i < count; ++i) {
            const size_t entry = ifd + 2 + 12 * i;
            if (get(p, entry, 2, little) != 0xB002) continue;
            const uint32_t bytes = get(p, entry + 4, 4, little);
            const uint32_t at = get(p, entry + 8, 4, little);
            for (uint32_t e = 0; e + 16 <= bytes; e += 16) {
                const uint32_t size = get(p, at + e + 4, 4, little);
                const uint32_t offset = get(p, at + e + 8, 4, little);
                // An offset of 0 marks the first image, which starts at file position 0; other
                // offsets are shifted by the header position.
                out.push_back({offset == 0 ? 0 : header + offset, size});
            }
        }
    } catch (const std::out_of_range&) {
        out.clear();
    }
    return out;
}

Bytes mpImage(const Bytes& jpeg, size_t index) {
    const std::vector<MpImage> images = mpImages(jpeg);
    if (index >= images.size()) return Bytes();
    const MpImage& image = images[index];
    // An entry that runs past the file yields an empty result.
    if (image.start + image.size > jpeg.size()) return Bytes();
    return Bytes(jpeg.begin() + image.start, jpeg.begin() + image.start + image.size);
}

// A 24-byte ftyp box is followed by an mdat box sized 8 + dataSize.
Bytes mp4Blob(size_t dataSize, uint32_t seed) {
    Writer w(false);
    w.u32(24), w.raw("ftypmp42"), w.u32(0), w.raw("isommp42");
    w.u32(static_cast<uint32_t>(8 + dataSize)), w.raw("mdat");
    Bytes out = w.bytes();
    Bytes data = pattern(dataSize, seed);
    // Every 97 bytes a pair FF D8 or FF D9 is planted, alternating: FF D8 at 0, FF D9 at 97, FF D8
    // at 194.
    for (size_t i = 0; i + 1 < data.size(); i += 97) {
        data[i] = 0xFF;
        data[i + 1] = (i / 97) % 2 ? 0xD9 : 0xD8;
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

}  // namespace testing
}  // namespace stereo
