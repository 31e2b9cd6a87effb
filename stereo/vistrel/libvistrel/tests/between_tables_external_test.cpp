// Photos that hold segments of other software between their tables (a comment, a foreign
// APP15, an IPTC block, an APP3, the MPF index), made from real JPEGs: every rewrite,
// refocus included, keeps them in their order and the records it stores, exiftool still
// extracts every further image of the MPF photo unchanged, and a refocused photo shows
// the new image.
#include <gtest/gtest.h>

#include "BufferManager.h"
#include "JpegBuilder.h"
#include "MultiPicture.h"
#include "PhotoFixtures.h"
#include "Tools.h"
#include "Vistrel.h"
#include "pack/JpegSegmentScanner.h"
#include "pack/PackUtils.h"

using namespace stereo;
using stereo::testing::Bytes;
using stereo::testing::JpegBuilder;
using stereo::testing::TempDir;
namespace vt = stereo::testing;

namespace {

constexpr int kApp2 = 0xFFE2, kApp3 = 0xFFE3, kApp13 = 0xFFED, kCom = 0xFFFE;

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Offset of the `nth` (from 0) segment of `jpeg` with `marker`.
size_t offsetOf(const Bytes& jpeg, int marker, int nth = 0) {
    for (const auto& s : vt::listSegments(jpeg))
        if (s.marker == marker && nth-- == 0) return s.offset;
    ADD_FAILURE() << "no segment " << std::hex << marker;
    return 2;
}

// `jpeg` with `segments` (whole, as written in a file) before its first `marker` segment.
Bytes insertBefore(const Bytes& jpeg, int marker, const Bytes& segments) {
    Bytes out = jpeg;
    out.insert(out.begin() + offsetOf(jpeg, marker), segments.begin(), segments.end());
    return out;
}

// `jpeg` with its first `moved` segment taken to just before its first `marker` segment.
Bytes moveBefore(const Bytes& jpeg, int moved, int marker) {
    for (const auto& s : vt::listSegments(jpeg)) {
        if (s.marker != moved) continue;
        const Bytes segment(jpeg.begin() + s.offset, jpeg.begin() + s.offset + 4 + s.payload.size());
        Bytes rest = jpeg;
        rest.erase(rest.begin() + s.offset, rest.begin() + s.offset + segment.size());
        return insertBefore(rest, marker, segment);
    }
    ADD_FAILURE() << "no segment " << std::hex << moved;
    return jpeg;
}

Bytes segments(const std::vector<std::pair<int, Bytes>>& list) {
    JpegBuilder b;
    for (const auto& s : list) b.segment(s.first, s.second);
    return b.bytes();
}

// An IPTC block as image editors write it: a resource 0x0404 holding the caption.
Bytes iptcPayload() {
    const std::string caption = "Harbour at dusk";
    std::string iptc = std::string("\x1C\x02\x78\x00", 4) + char(caption.size()) + caption;
    if (iptc.size() % 2) iptc.push_back('\0');
    std::string block = std::string("Photoshop 3.0\0" "8BIM\x04\x04\0\0", 22);
    for (int shift : {24, 16, 8, 0}) block.push_back(char(iptc.size() >> shift));
    return vt::bytesOf(block + iptc);
}

// Segments that belong to no rewrite: all but the XMP packets and the library's APP15
// blocks, each as its kind and bytes (an MPF index as its kind only: its offsets follow
// the images).
std::vector<std::string> foreignSegments(const Bytes& jpeg) {
    std::vector<std::string> out;
    for (const auto& s : vt::listSegments(jpeg)) {
        const std::string kind = s.kind();
        const bool metadata = (s.marker >= 0xFFE0 && s.marker <= 0xFFEF) || s.marker == kCom;
        if (!metadata || kind == "XMP" || kind == "EXT") continue;
        if (s.marker == vt::kApp15 && s.payload.size() >= 11 &&
            PackUtils::isKnownTag(std::string(s.payload.begin() + 4, s.payload.begin() + 11)))
            continue;
        const bool index = s.marker == kApp2 && text(s.payload).compare(0, 4, std::string("MPF\0", 4)) == 0;
        out.push_back(index ? "MPF index" : kind + " " + text(s.payload));
    }
    return out;
}

// The segments from the first frame or table segment up to SOS, each as its kind and bytes.
std::vector<std::string> fromFirstTable(const Bytes& jpeg) {
    std::vector<std::string> out;
    for (const auto& s : vt::listSegments(jpeg))
        if (!out.empty() || JpegSegmentScanner::isFrameOrTable(s.marker))
            out.push_back(s.kind() + " " + text(s.payload));
    return out;
}

class BetweenTablesTest : public vt::ArenaTest {
protected:
    TempDir dir;
};

// The records each rewrite of vt::photoRewrites() stores read back.
void expectRecords(const std::string& path, const std::vector<int>& done) {
    const vt::PhotoRecords records = vt::readRecords(path);
    for (int i : done) {
        if (i == 0) {
            ASSERT_TRUE(records.segment);
            EXPECT_EQ(records.segment->maskWidth, 8);
            EXPECT_TRUE(vt::copy(records.segment->maskBuffer) == vt::pattern(32, 1));
        } else if (i == 1) {
            ASSERT_TRUE(records.depth);
            EXPECT_EQ(records.depth->metaBufferWidth, 32);
            EXPECT_TRUE(vt::copy(records.depth->depthBuffer) == vt::pattern(384, 2));
        } else {
            ASSERT_TRUE(records.config);
            EXPECT_EQ(records.config->jpsWidth, 128);
            EXPECT_TRUE(vt::copy(records.config->clearImage) == vt::pattern(5000, 4));
        }
    }
}

// MPF photos with segments between their tables go through each rewrite on its own and
// through all three in turn; the photos as made and as rewritten are then read by one
// run of exiftool.
TEST_F(BetweenTablesTest, EveryRewriteKeepsTheSegmentsBetweenTheTables) {
    VISTREL_REQUIRE_TOOL("cjpeg");
    VISTREL_REQUIRE_TOOL("djpeg");
    VISTREL_REQUIRE_TOOL("exiftool");
    // cjpeg writes APP0, two DQT, SOF0, four DHT.
    const Bytes first = vt::makeJpeg(dir, 64, 48, {"-quality", "90"});
    const Bytes second = vt::makeJpeg(dir, 32, 24, {"-quality", "60"});
    const Bytes third = vt::makeJpeg(dir, 24, 16, {"-grayscale"});
    const Bytes replacement = vt::makeJpeg(dir, 48, 32, {"-quality", "75", "-progressive"});
    ASSERT_FALSE(first.empty() || second.empty() || third.empty() || replacement.empty());
    const std::vector<Bytes> others = {second, third};
    const Bytes comment = segments({{kCom, vt::bytesOf("Shot from the harbour wall")}});
    // An APP15 of another program: its bytes where a tag would be are none of the library's.
    const Bytes foreignApp15 = segments({{vt::kApp15, vt::bytesOf("Vendor calibration block 1.2")}});
    const Bytes iptcAndApp3 = segments({{kApp13, iptcPayload()}, {kApp3, vt::bytesOf("META") + vt::pattern(40, 9)}});
    const Bytes all = insertBefore(insertBefore(first, vt::kSof0, comment + foreignApp15), vt::kDht, iptcAndApp3);
    const Bytes sofFirst = insertBefore(moveBefore(first, vt::kSof0, vt::kDqt), vt::kDqt, comment);
    const struct {
        const char* name;
        Bytes photo;
    } fixtures[] = {
        {"a comment and a foreign APP15 between DQT and SOF",
         vt::multiPicture(insertBefore(first, vt::kSof0, comment + foreignApp15), others, false)},
        {"an IPTC APP13 and an APP3 between SOF and DHT",
         vt::multiPicture(insertBefore(first, vt::kDht, iptcAndApp3), others, true)},
        {"the MPF index after the tables", vt::multiPicture(first, others, false, {}, offsetOf(first, vt::kSof0))},
        {"all of them, the MPF index between the two DQT",
         vt::multiPicture(all, others, true, {}, offsetOf(all, vt::kDqt, 1))},
        {"frame header first, a comment and the MPF index between SOF and DQT",
         vt::multiPicture(sofFirst, others, false, {}, offsetOf(sofFirst, vt::kDqt))},
    };
    const std::vector<vt::PhotoRewrite> rewrites = vt::photoRewrites(replacement);
    const std::vector<std::vector<int>> sequences = {{}, {0}, {1}, {2}, {0, 1, 2}};

    struct Result {
        std::string trace;
        std::string base;  // the file's path without ".jpg"
        const Bytes* source;
        std::vector<int> done;
    };
    std::vector<Result> results;
    std::vector<std::string> paths;
    for (const auto& fixture : fixtures)
        for (const auto& sequence : sequences) {
            Result r{fixture.name, dir.file("photo" + std::to_string(results.size())), &fixture.photo, sequence};
            const std::string path = r.base + ".jpg";
            vt::writeFile(path, fixture.photo);
            for (int i : sequence) {
                rewrites[i].run(path);
                r.trace += std::string(", ") + rewrites[i].name;
            }
            BufferManager::releaseAll();
            results.push_back(r);
            paths.push_back(path);
        }
    // Beside each photo, the further images that exiftool extracts, one after the other,
    // and the number of images and the first one's size as it reads them.
    std::vector<std::string> images = {"exiftool", "-q", "-b", "-MPImage2:PreviewImage", "-MPImage3:MPImage3",
                                       "-w", "%d%f.mp"};
    std::vector<std::string> sizes = {"exiftool", "-q", "-s3", "-MPF0:NumberOfImages", "-MPImage1:MPImageLength",
                                      "-w", "%d%f.size"};
    images.insert(images.end(), paths.begin(), paths.end());
    sizes.insert(sizes.end(), paths.begin(), paths.end());
    ASSERT_EQ(vt::runTool(images).status, 0);
    ASSERT_EQ(vt::runTool(sizes).status, 0);

    const std::string firstPixels = vt::decodePixels(dir, first);
    const std::string replacementPixels = vt::decodePixels(dir, replacement);
    for (const Result& r : results) {
        SCOPED_TRACE(r.trace);
        const Bytes result = vt::readFile(r.base + ".jpg");
        EXPECT_EQ(foreignSegments(result), foreignSegments(*r.source));
        EXPECT_TRUE(vt::readFile(r.base + ".mp") == second + third);
        EXPECT_EQ(text(vt::readFile(r.base + ".size")),
                  "3\n" + std::to_string(result.size() - second.size() - third.size()) + "\n");
        expectRecords(r.base + ".jpg", r.done);
        const bool refocused = !r.done.empty() && r.done.back() == 2;
        EXPECT_TRUE(vt::decodePixels(dir, result) == (refocused ? replacementPixels : firstPixels));
        // The kept segments stand ahead of the new image's tables: from its first table
        // on, the photo has the replacement's segments.
        if (refocused) {
            EXPECT_TRUE(fromFirstTable(result) == fromFirstTable(replacement));
        }
        BufferManager::releaseAll();
    }
}

}  // namespace
