// The JPEG segment packer: where the metadata goes, what is dropped, what is kept, the
// refocus cut, and packing refused rather than writing a damaged file.
#include <android/log.h>
#include <gtest/gtest.h>
#include <liblog/capture.h>

#include "BufferManager.h"
#include "JpegBuilder.h"
#include "pack/JpgPacker.h"
#include "pack/PackUtils.h"
#include "pack/PackerManager.h"

using namespace stereo;
using stereo::testing::Bytes;
using stereo::testing::JpegBuilder;
namespace vt = stereo::testing;
using stereo::testing::copy;
using stereo::testing::view;

namespace {

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class JpgPackerTest : public vt::ArenaTest {
protected:

    // Packs `source` with a standard packet, a 70000-byte extended packet (two parts)
    // and a 70000-byte DEPTHBF payload (two parts); `replacement` as refocus image.
    Bytes packWithMetadata(Bytes source, Bytes replacement = Bytes()) {
        PackInfo info;
        info.unpackedJpgBuf = view(source);
        if (!replacement.empty()) info.unpackedBlurImageBuf = view(replacement);
        info.unpackedStandardXmpBuf = view(mStandard);
        info.unpackedExtendedXmpBuf = view(mExtended);
        info.setCustomizedBufMap(new CustomizedBufMap{{"DEPTHBF", view(mDepth)}});
        return copy(PackerManager::pack(&info));
    }

    Bytes mStandard = vt::bytesOf("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>");
    Bytes mExtended = vt::pattern(70000, 11);
    Bytes mDepth = vt::pattern(70000, 12);
};

TEST_F(JpgPackerTest, MetadataPlacement) {
    const std::string meta = "XMP EXT EXT";
    const std::string cust = "C:DEPTHBF C:DEPTHBF";
    struct Case {
        Bytes source;
        std::string expected;
    } cases[] = {
        {JpegBuilder().soi().app0Jfif().app1Exif().dqt().sof0().dht().sosAndScan(100).bytes(),
         meta + " APP0 EXIF " + cust + " DQT SOF0 DHT SOS"},
        {JpegBuilder().soi().app1Exif().dqt().sof0().dht().sosAndScan(100).bytes(),
         "EXIF " + meta + " " + cust + " DQT SOF0 DHT SOS"},
        {JpegBuilder().soi().dqt().dht().sof0().sosAndScan(100).bytes(), meta + " " + cust + " DQT DHT SOF0 SOS"},
        {JpegBuilder().soi().dht().dqt().sof0().sosAndScan(100).bytes(), meta + " " + cust + " DHT DQT SOF0 SOS"},
        {JpegBuilder().soi().sof0().sosAndScan(100).bytes(), meta + " SOF0 " + cust + " SOS"},
        {JpegBuilder().soi().sosAndScan(25000).bytes(), meta + " " + cust + " SOS"},
    };
    for (Case& c : cases) {
        const Bytes packed = packWithMetadata(c.source);
        EXPECT_EQ(vt::layout(packed), c.expected);
        EXPECT_EQ(vt::imageData(packed), vt::imageData(c.source));  // to the last byte
    }
}

TEST_F(JpgPackerTest, RepackReplacesOldMetadataAndKeepsForeignSegments) {
    Bytes source = JpegBuilder()
                       .soi()
                       .app1Exif()
                       .app1Xmp("<old/>")
                       .app15(3, "XMPDEPT", 0, {1, 2, 3})
                       .app15(3, "JPSDATA", 0, {4, 5, 6})
                       .dqt()
                       .app15(2, "SEGMASK", 0, {7, 8})
                       .sof0()
                       .dht()
                       .sosAndScan(500)
                       .bytes();
    const Bytes packed = packWithMetadata(source);
    EXPECT_EQ(vt::layout(packed), "EXIF XMP EXT EXT C:XMPDEPT C:DEPTHBF C:DEPTHBF DQT SOF0 DHT SOS");
    const Bytes again = packWithMetadata(packed);
    EXPECT_EQ(again, packed);  // the same layout with the metadata replaced
}

TEST_F(JpgPackerTest, UnpackKeepsTheLastStandardPacket) {
    Bytes source = JpegBuilder().soi().app1Xmp("<first/>").app1Xmp("<second/>").dqt().sosAndScan(10).bytes();
    StereoBuffer file = view(source);
    std::unique_ptr<PackInfo> info(PackerManager::unpack(file));
    EXPECT_EQ(copy(info->unpackedStandardXmpBuf), vt::bytesOf("<second/>"));
}

TEST_F(JpgPackerTest, RefocusCutsBothImagesAtTheirFirstFrameOrTable) {
    const Bytes dqtFirst = JpegBuilder().soi().app0Jfif().dqt().sof0().dht().sosAndScan(300, 1).bytes();
    const Bytes sofFirst = JpegBuilder().soi().app0Jfif().sof0().dht().dqt().sosAndScan(400, 2).bytes();
    const Bytes dqtImage = JpegBuilder().soi().app1Exif().dqt().dht().sof0().sosAndScan(500, 3).bytes();
    const Bytes sofImage = JpegBuilder().soi().sof0().dqt().dht().sosAndScan(600, 4).bytes();
    auto from = [](const Bytes& jpeg, int marker) {
        for (const auto& s : vt::listSegments(jpeg))
            if (s.marker == marker) return Bytes(jpeg.begin() + s.offset, jpeg.end());
        return Bytes();
    };
    struct Case {
        const Bytes& source;
        const Bytes& image;
        int imageCut;
    } cases[] = {{dqtFirst, dqtImage, vt::kDqt}, {dqtFirst, sofImage, vt::kSof0},
                 {sofFirst, dqtImage, vt::kDqt}, {sofFirst, sofImage, vt::kSof0}};
    for (const Case& c : cases) {
        const Bytes packed = packWithMetadata(c.source, c.image);
        // Head: the source's segments before its cut, metadata replaced, customized
        // block last; then the replacement from its own cut to its end.
        const Bytes head = packWithMetadata(JpegBuilder().soi().app0Jfif().sosAndScan(0).bytes());
        Bytes expected(head.begin(), head.begin() + vt::listSegments(head).back().offset);
        const Bytes tail = from(c.image, c.imageCut);
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(packed, expected);
    }
    // A replacement that is not a complete JPEG is refused, and so is packing.
    Bytes noSoi(dqtImage.begin() + 2, dqtImage.end());
    Bytes noTables = JpegBuilder().soi().app0Jfif().sosAndScan(10).bytes();
    Bytes truncated(dqtImage.begin(), dqtImage.begin() + 40);
    for (const Bytes& bad : {noSoi, noTables, truncated}) EXPECT_TRUE(packWithMetadata(dqtFirst, bad).empty());
}

// Refocus keeps the metadata segments (APPn, COM) that stand between the source's tables,
// in their order, ahead of the replacement's tables. What belongs to the old image (its
// tables, frame header, restart interval, DNL, EXP and extension segments) goes, and so
// do the packets and blocks the library writes anew.
TEST_F(JpgPackerTest, RefocusKeepsTheMetadataBetweenTheSourcesTables) {
    const Bytes image = JpegBuilder().soi().app1Exif().dqt().dht().sof0().sosAndScan(500, 3).bytes();
    const Bytes app0 = JpegBuilder().app0Jfif().bytes();
    const Bytes comment = JpegBuilder().segment(0xFFFE, vt::bytesOf("a comment")).bytes();
    const Bytes foreign = JpegBuilder().app15(3, "FOREIGN", 0, {1, 2, 3}).bytes();
    const Bytes iptc = JpegBuilder().segment(0xFFED, vt::bytesOf("Photoshop 3.0")).bytes();
    const Bytes app3 = JpegBuilder().segment(0xFFE3, {4, 5}).bytes();
    const Bytes mpf = JpegBuilder().segment(0xFFE2, vt::bytesOf("MPF")).bytes();
    const Bytes exif = JpegBuilder().app1Exif().bytes();
    const struct {
        const char* name;
        Bytes lead;    // the source's segments before its first table
        Bytes source;  // from SOI to the end
        Bytes kept;    // the segments kept from between its tables
    } cases[] = {
        {"tables first", app0,
         JpegBuilder()
             .soi()
             .raw(app0)
             .dqt()
             .raw(comment)
             .raw(foreign)
             .sof0()
             .raw(iptc)
             .raw(app3)
             .dht()
             .raw(mpf)
             .sosAndScan(300, 1)
             .bytes(),
         comment + foreign + iptc + app3 + mpf},
        {"frame header first", {},
         JpegBuilder().soi().sof0().raw(comment).dqt().raw(exif).dht().sosAndScan(300, 2).bytes(), comment + exif},
        {"the old image's segments and the library's own", app0,
         JpegBuilder()
             .soi()
             .raw(app0)
             .dqt()
             .app1Xmp("<old/>")
             .app1ExtendedXmp("0123456789ABCDEF0123456789ABCDEF", 3, 0, {1, 2, 3})
             .app15(2, "SEGMASK", 0, {7, 8})
             .segment(0xFFDD, {0, 4})   // DRI
             .segment(0xFFDC, {0, 16})  // DNL
             .segment(0xFFDF, {0})      // EXP
             .segment(0xFFF0, {1, 2})   // JPG0
             .segment(0xFFC8, {1})      // JPG
             .segment(0xFFCC, {0, 1})   // DAC
             .raw(comment)
             .sof0()
             .dht()
             .sosAndScan(300, 4)
             .bytes(),
         comment},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The lead with the metadata replaced and the customized block last, the kept
        // segments, then the replacement from its first table to its end.
        const Bytes head = packWithMetadata(JpegBuilder().soi().raw(c.lead).sosAndScan(0).bytes());
        const Bytes expected = Bytes(head.begin(), head.begin() + vt::listSegments(head).back().offset) + c.kept +
                               Bytes(image.begin() + vt::listSegments(image)[1].offset, image.end());
        const Bytes packed = packWithMetadata(c.source, image);
        EXPECT_EQ(vt::layout(packed), vt::layout(expected));
        EXPECT_TRUE(packed == expected);
    }
}

TEST_F(JpgPackerTest, FillBytesAndStandaloneMarkersAreWalked) {
    Bytes source = JpegBuilder()
                       .soi()
                       .raw({0xFF, 0xFF, 0xFF})  // fill bytes before a marker
                       .app0Jfif()
                       .raw({0xFF, 0xD0})        // RST0 without a length
                       .raw({0xFF, 0x01})        // TEM
                       .dqt()
                       .sosAndScan(50)
                       .bytes();
    const Bytes packed = packWithMetadata(source);
    EXPECT_EQ(vt::layout(packed), "XMP EXT EXT APP0 RST0 FF01 C:DEPTHBF C:DEPTHBF DQT SOS");
    EXPECT_EQ(vt::imageData(packed), vt::imageData(source));
}

TEST_F(JpgPackerTest, OversizedStandardPacketIsRefused) {
    mStandard = Bytes(70000, 'x');  // does not fit one APP1 segment
    hostplatform::testing::LogCapture log;
    EXPECT_TRUE(packWithMetadata(JpegBuilder::plain()).empty());
    EXPECT_TRUE(log.contains(ANDROID_LOG_ERROR, "Vistrel/JpgPacker", "<pack> a payload of 70029 bytes does not fit one segment"));
}

TEST_F(JpgPackerTest, SectionTag) {
    PackInfo info;
    JpgPacker packer(&info);
    Section s;
    s.marker = 0xFFE1;
    s.offset = 2;
    s.length = 300;
    s.type = "exif";
    EXPECT_EQ(packer.getSectionTag(&s), "marker 0xFFE1, offset 0x2, length 0x12C, type exif");
}

}  // namespace
