// What follows a photo's image: the bytes after its EOI (a motion photo's video, an MPF
// photo's further images) survive every rewrite, refocus included, and an MPF index
// still points at the further images and gives the first image's size.
#include <android/log.h>
#include <gtest/gtest.h>
#include <liblog/capture.h>

#include "BufferManager.h"
#include "JpegBuilder.h"
#include "MultiPicture.h"
#include "PhotoFixtures.h"
#include "Vistrel.h"
#include "buffer/BufferTypeInputStream.h"
#include "pack/JpegSegmentScanner.h"
#include "pack/PackerManager.h"

using namespace stereo;
using stereo::testing::Bytes;
using stereo::testing::JpegBuilder;
using stereo::testing::TempDir;
namespace vt = stereo::testing;
using stereo::testing::copy;
using stereo::testing::view;

namespace {

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Equal bytes; otherwise the sizes and the first difference.
::testing::AssertionResult same(const Bytes& actual, const Bytes& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    return ::testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                         << " were expected, first difference at " << at;
}

// A small JPEG of the given layout whose scan holds stuffed bytes and restart markers.
Bytes image(uint32_t seed, bool sofFirst = false) {
    JpegBuilder b;
    b.soi().app0Jfif();
    if (sofFirst) b.sof0().dqt().dht();
    else b.dqt().sof0().dht();
    b.segment(vt::kSos, {1, 1, 0, 0, 63, 0});
    for (int i = 0; i < 8; ++i) {
        Bytes chunk = vt::pattern(200, seed + i);
        for (auto& c : chunk)
            if (c == 0xFF) c = 0xFE;
        b.raw(chunk).raw({0x5A, 0xFF, 0x00, 0x12, 0xFF, uint8_t(0xD0 + i)});
    }
    return b.raw({0xFF, 0xD9}).bytes();
}

class JpegTailTest : public vt::ArenaTest {
protected:
    // The three rewrites; refocus writes `replacement`, by default an image whose frame
    // header comes first.
    static std::vector<vt::PhotoRewrite> rewrites(const Bytes& replacement = image(50, true)) {
        return vt::photoRewrites(replacement);
    }

    // The photo at a fresh path after `rewrite`.
    Bytes rewritten(const vt::PhotoRewrite& rewrite, const Bytes& photo) {
        TempDir dir;
        const std::string path = dir.file("IMG_T.jpg");
        vt::writeFile(path, photo);
        rewrite.run(path);
        return vt::readFile(path);
    }
};

// A motion photo: the video and a trailer after the image's EOI. Every rewrite gives the
// same photo as without them, followed by them unchanged, so that offsets counted from
// the end of the file still find the video.
TEST_F(JpegTailTest, EveryRewriteKeepsWhatFollowsTheImage) {
    const Bytes tail = vt::mp4Blob(30000, 5) + vt::bytesOf("MotionPhoto_Data");
    struct Photo {
        const char* name;
        Bytes jpeg;
    } photos[] = {{"DQT first", image(10)}, {"SOF first", image(20, true)}, {"plain", JpegBuilder::plain(3000)}};
    for (const Photo& photo : photos)
        for (const vt::PhotoRewrite& rewrite : rewrites()) {
            SCOPED_TRACE(std::string(photo.name) + ", " + rewrite.name);
            const Bytes alone = rewritten(rewrite, photo.jpeg);
            ASSERT_NE(alone, photo.jpeg);
            EXPECT_TRUE(same(rewritten(rewrite, photo.jpeg + tail), alone + tail));
        }
}

// An MPF photo: after each rewrite (and after all three in turn) the index finds the
// further images where they now are, and the first image's size is where they start.
TEST_F(JpegTailTest, EveryRewriteKeepsTheMpfIndexTrue) {
    const Bytes second = image(30), third = JpegBuilder::plain(700);
    for (bool little : {false, true}) {
        const Bytes photo = vt::multiPicture(image(40), {second, third}, little);
        ASSERT_TRUE(same(vt::mpImage(photo, 1), second));
        const std::vector<std::vector<size_t>> sequences = {{0}, {1}, {2}, {0, 1, 2}};
        for (const auto& sequence : sequences) {
            const std::vector<vt::PhotoRewrite> all = rewrites();
            TempDir dir;
            const std::string path = dir.file("IMG_M.jpg");
            vt::writeFile(path, photo);
            std::string done;
            for (size_t i : sequence) {
                all[i].run(path);
                done += std::string(done.empty() ? "" : ", ") + all[i].name;
            }
            SCOPED_TRACE(std::string(little ? "II, " : "MM, ") + done);
            const Bytes result = vt::readFile(path);
            const std::vector<vt::MpImage> images = vt::mpImages(result);
            ASSERT_EQ(images.size(), 3u);
            EXPECT_TRUE(same(vt::mpImage(result, 1), second));
            EXPECT_TRUE(same(vt::mpImage(result, 2), third));
            EXPECT_EQ(images[0].start, 0u);
            EXPECT_EQ(images[0].size, result.size() - second.size() - third.size());
        }
    }
}

// The walk to the end of a JPEG's image: through stuffed bytes, restart markers, fill
// bytes and the tables and scans of progressive images, never past the first EOI, and
// not at all through anything that has no place there.
TEST(JpegImageEndTest, WalksTheEntropyCodedDataToTheFirstEoi) {
    const Bytes head = JpegBuilder().soi().app0Jfif().dqt().sof0().dht().bytes();
    const Bytes sos = {0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0};
    const Bytes scan = {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56, 0xFF, 0xD7, 0x78, 0xFF, 0xFF, 0x00, 0x9A};
    const Bytes eoi = {0xFF, 0xD9};
    const Bytes dht = {0xFF, 0xC4, 0, 5, 0x10, 0xFF, 0xD9};   // an EOI inside a table is no EOI
    const Bytes com = {0xFF, 0xFE, 0, 6, 0xFF, 0xD8, 0xFF, 0xD9};
    const Bytes dnl = {0xFF, 0xDC, 0, 4, 0, 16};
    const Bytes dri = {0xFF, 0xDD, 0, 4, 0, 1};
    const Bytes jpeg = head + sos + scan + eoi;
    struct Case {
        const char* name;
        Bytes bytes;
        int end;  // -1: not found
    } cases[] = {
        {"one scan", jpeg, int(jpeg.size())},
        {"a builder's JPEG", JpegBuilder::plain(5000), int(JpegBuilder::plain(5000).size())},
        {"fill bytes before EOI", head + sos + scan + Bytes{0xFF, 0xFF} + eoi, int(jpeg.size() + 2)},
        {"progressive: tables and scans between scans",
         head + sos + scan + dht + sos + scan + com + dri + Bytes{0xFF, 0xFF} + sos + scan + eoi,
         int(head.size() + 3 * (sos.size() + scan.size()) + dht.size() + com.size() + dri.size() + 2 + 2)},
        {"the number of lines after the first scan", head + sos + scan + dnl + eoi,
         int(jpeg.size() + dnl.size())},
        {"a video after EOI", jpeg + vt::mp4Blob(4000, 1), int(jpeg.size())},
        {"a second image after EOI", jpeg + jpeg, int(jpeg.size())},
        {"no EOI", head + sos + scan, -1},
        {"cut in a marker", head + sos + scan + Bytes{0xFF}, -1},
        {"cut in fill bytes", head + sos + scan + Bytes{0xFF, 0xFF}, -1},
        {"cut in a table", head + sos + scan + Bytes(dht.begin(), dht.end() - 1), -1},
        {"cut in a scan header", head + Bytes(sos.begin(), sos.end() - 1), -1},
        {"a table's length below 2", head + sos + scan + Bytes{0xFF, 0xC4, 0, 1} + eoi, -1},
        {"a table's length past the end", head + sos + scan + Bytes{0xFF, 0xC4, 0x7F, 0xFF} + eoi, -1},
        {"SOI in the data: a second image without the first's EOI", head + sos + scan + jpeg, -1},
        {"a frame header after a scan", head + sos + scan + Bytes{0xFF, 0xC0, 0, 2} + eoi, -1},
        {"TEM after a scan", head + sos + scan + Bytes{0xFF, 0x01} + eoi, -1},
        {"a reserved marker after a scan", head + sos + scan + Bytes{0xFF, 0x02} + eoi, -1},
        {"data after a table", head + sos + scan + dht + Bytes{0x12} + eoi, -1},
        {"no SOS", head + eoi, -1},
        {"no SOI", Bytes(jpeg.begin() + 2, jpeg.end()), -1},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        BufferTypeInputStream in(view(c.bytes));
        EXPECT_EQ(JpegSegmentScanner::imageEnd(in), c.end);
        EXPECT_EQ(in.getFilePointer(), 0);
    }
}

// A photo whose image has no EOI the walk can find keeps today's refocus: the
// replacement's image data ends the photo, and nothing after the cut is kept.
TEST_F(JpegTailTest, RefocusOfAPhotoWithoutAnEndFoundKeepsTodaysLayout) {
    const Bytes photo = image(60);
    const Bytes headless(photo.begin(), photo.end() - 2);  // no EOI
    const vt::PhotoRewrite refocus = rewrites()[2];
    const Bytes expected = rewritten(refocus, photo);
    for (const Bytes& source : {headless, headless + Bytes{0xFF}, headless + vt::mp4Blob(500, 6)}) {
        hostplatform::testing::LogCapture log;
        EXPECT_TRUE(same(rewritten(refocus, source), expected));
        EXPECT_TRUE(log.contains(ANDROID_LOG_WARN, "Vistrel/JpgPacker",
                                 "<pack> the end of the photo's image is not found: nothing after it is kept"));
    }
}

// The photo's tail follows the replacement's EOI: bytes after that EOI (which packing
// never copied from the replacement's segments either) give way to it. Without a tail
// the replacement is written to its end, as ever.
TEST_F(JpegTailTest, TheTailFollowsTheReplacementsEoi) {
    const Bytes photo = image(70), tail = vt::mp4Blob(2000, 8), junk = vt::bytesOf("junk after EOI");
    const vt::PhotoRewrite refocus = rewrites()[2];
    const Bytes alone = rewritten(refocus, photo);
    EXPECT_TRUE(same(rewritten(rewrites(image(50, true) + junk)[2], photo), alone + junk));
    EXPECT_TRUE(same(rewritten(refocus, photo + tail), alone + tail));
}

// Packing (the capture's and every rewrite's) leaves an MPF index it cannot read whole
// as it was, and logs why; an entry that points anywhere but after the first image is
// left too, while the others are updated.
TEST_F(JpegTailTest, AnMpfIndexThatCannotBeReadIsLeftAsItWas) {
    const Bytes first = image(80), second = JpegBuilder::plain(600);
    auto pack = [](Bytes jpeg) {
        StereoBuffer file = view(jpeg);
        std::unique_ptr<PackInfo> info(PackerManager::unpack(file));
        info->unpackedJpgBuf = file;
        Bytes depth = vt::pattern(3000, 9);
        info->setCustomizedBufMap(new CustomizedBufMap{{"DEPTHBF", view(depth)}});
        return copy(PackerManager::pack(info.get()));
    };
    // Swaps the MPF segment of a well-formed MPF photo for `payload` (of the same size).
    auto withIndex = [&](const Bytes& payload) {
        Bytes photo = vt::multiPicture(first, {second}, false);
        const Bytes index = vt::mpfSegment(photo);
        auto at = std::search(photo.begin(), photo.end(), index.begin(), index.end());
        std::copy(payload.begin(), payload.end(), at);
        return photo;
    };
    const Bytes good = vt::mpfPayload({{0x20030000, 100, 0}, {0x00010001, 600, 200}}, false);
    auto patched = [&](size_t at, const Bytes& bytes) {
        Bytes p = good;
        std::copy(bytes.begin(), bytes.end(), p.begin() + at);
        return p;
    };
    // Offsets in the payload: "MPF\0" 0, byte order 4, IFD offset 8, field count 12,
    // MP entry field 38 (tag, type 40, size 42, offset 46), the entries 58.
    struct Case {
        const char* name;
        Bytes payload;
        const char* why;
    } cases[] = {
        {"no byte-order mark", patched(4, {'M', 'I'}), "no byte-order mark"},
        {"the IFD past the segment", patched(8, {0, 0, 0, 200}), "the index lies outside its segment"},
        {"fields past the segment", patched(12, {0, 9}), "the index lies outside its segment"},
        {"entries of the wrong type", patched(40, {0, 4}), "malformed MP entries"},
        {"entries not whole", patched(42, {0, 0, 0, 33}), "malformed MP entries"},
        {"entries past the segment", patched(46, {0, 0, 0, 64}), "the MP entries lie outside their segment"},
        {"entries at an offset past 4 GB", patched(46, {0xFF, 0xFF, 0xFF, 0xF0}),
         "the MP entries lie outside their segment"},
        {"no MP entry field", patched(38, {0xB0, 0x05}), "no MP entries"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.payload.size(), good.size());
        const Bytes photo = withIndex(c.payload);
        hostplatform::testing::LogCapture log;
        const Bytes packed = pack(photo);
        EXPECT_TRUE(same(vt::mpfSegment(packed), c.payload));
        EXPECT_NE(vt::layout(packed), vt::layout(photo));
        EXPECT_TRUE(log.contains(ANDROID_LOG_WARN, "Vistrel/MpfIndex",
                                 std::string("<follow> MPF index left as it was: ") + c.why));
    }
    // A third entry that points into the index itself stays; the second follows its image.
    const Bytes photo = vt::multiPicture(first, {second}, true, {{0x00010001, 10, 4}});
    hostplatform::testing::LogCapture log;
    const Bytes packed = pack(photo);
    const auto images = vt::mpImages(packed);
    ASSERT_EQ(images.size(), 3u);
    EXPECT_TRUE(same(vt::mpImage(packed, 1), second));
    EXPECT_EQ(images[0].size, packed.size() - second.size());
    EXPECT_EQ(images[2].start, vt::mpfBase(packed) + 4);
    EXPECT_EQ(images[2].size, 10u);
    EXPECT_TRUE(log.contains(ANDROID_LOG_WARN, "Vistrel/MpfIndex",
                             "<follow> MP entry 3 points outside what follows the first image; left as it was"));
}

}  // namespace
