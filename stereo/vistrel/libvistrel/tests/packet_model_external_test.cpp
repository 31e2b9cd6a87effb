// A capture with the Google depth switch on, edited by exiftool. Setting any tag makes
// exiftool write the XMP anew, and it puts every property that fits into the standard
// packet: a small clear image (GImage:Data) and the depth map (GDepth:Data) leave the
// extended packet. The two packets are one model, so the library still reads both
// images, and a depth rewrite that stores a new depth map in the extended packet drops
// the old copy the standard packet holds.
#include <gtest/gtest.h>

#include "JpegBuilder.h"
#include "Namespaces.h"
#include "PhotoFixtures.h"
#include "Tools.h"
#include "Vistrel.h"
#include "util/Base64.h"

using namespace stereo;
using stereo::testing::Bytes;
using stereo::testing::TempDir;
namespace vt = stereo::testing;

namespace {

constexpr const char kAbsent[] = "<absent>";

class EditedCaptureTest : public vt::ArenaTest {
protected:
    void SetUp() override {
        for (const char* tool : {"cjpeg", "exiftool"}) VISTREL_REQUIRE_TOOL(tool);
        const Bytes base = vt::makeJpeg(dir, 64, 48, {"-quality", "90"});
        vt::writeFile(dir.file("base.jpg"), base);
        vt::runTool({"exiftool", "-q", "-o", dir.file("main_exif.jpg"), "-JFIF:All=", "-EXIF:Make=Test",
                     dir.file("base.jpg")});
        in = vt::captureInputs(vt::readFile(dir.file("main_exif.jpg")));
        // 35 KB of base64: small enough for exiftool to move it into the standard packet.
        in.clear = vt::pattern(26000, 12);
        captured = vt::capturePhoto(in, true);
        ASSERT_FALSE(captured.empty());
        vt::writeFile(path, captured);
        ASSERT_EQ(vt::runTool({"exiftool", "-q", "-overwrite_original", "-XMP-dc:Title=Edited", path}).status, 0);
        edited = vt::readFile(path);
    }
    std::string exiftool(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"exiftool"};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(path);
        return vt::runTool(argv).out;
    }

    TempDir dir;
    const std::string path = dir.file("IMG_20240101.jpg");
    vt::CaptureInputs in;
    Bytes captured, edited;
};

// What exiftool did: the library put both images into the extended packet, exiftool
// moved them into the standard packet and wrote no extended packet.
TEST_F(EditedCaptureTest, ExiftoolMovesBothImagesIntoTheStandardPacket) {
    EXPECT_FALSE(vt::extendedParts(captured).empty());
    EXPECT_EQ(vt::xmpProperty(vt::standardPacket(captured), ns::GIMAGE, "Data"), kAbsent);
    EXPECT_TRUE(vt::extendedParts(edited).empty());
    const std::string standard = vt::standardPacket(edited);
    EXPECT_EQ(vt::xmpProperty(standard, ns::GIMAGE, "Data"), Base64::encode(in.clear.data(), in.clear.size()));
    EXPECT_NE(vt::xmpProperty(standard, ns::GDEPTH, "Data"), kAbsent);
    EXPECT_EQ(exiftool({"-s3", "-XMP-dc:Title"}), "Edited\n");
}

// Every reader returns what the capture stored: the clear image through the refocus and
// the Google readers, the depth map through the depth and the Google readers.
TEST_F(EditedCaptureTest, ReadersFindTheImagesInTheStandardPacket) {
    vt::expectCaptureReads(path, in, true);
}

// A depth rewrite stores the new depth map in the extended packet and removes the stale
// copy from the standard packet; the clear image, which the rewrite does not store,
// stays where exiftool put it.
TEST_F(EditedCaptureTest, DepthRewriteRemovesTheStaleDepthMap) {
    Vistrel vistrel;
    std::unique_ptr<StereoDepthInfo> depth(vistrel.readStereoDepthInfo(path));
    ASSERT_NE(depth, nullptr);
    Bytes newMap = vt::pattern(5000, 77);
    depth->depthMap = vt::view(newMap);
    vistrel.writeStereoDepthInfo(path, *depth);

    const Bytes rewritten = vt::readFile(path);
    const std::string standard = vt::standardPacket(rewritten);
    EXPECT_EQ(vt::xmpProperty(standard, ns::GDEPTH, "Data"), kAbsent);
    EXPECT_EQ(vt::xmpProperty(standard, ns::GIMAGE, "Data"), Base64::encode(in.clear.data(), in.clear.size()));
    EXPECT_EQ(vt::xmpProperty(standard, "http://purl.org/dc/elements/1.1/", "title[1]"), "Edited");
    ASSERT_FALSE(vt::extendedParts(rewritten).empty());

    const vt::PhotoRecords back = vt::readRecords(path);
    ASSERT_TRUE(back.complete());
    EXPECT_EQ(vt::copy(back.depth->depthMap), newMap);
    EXPECT_EQ(vt::copy(back.google->depthMap), newMap);
    EXPECT_EQ(vt::copy(back.google->clearImage), in.clear);
    EXPECT_EQ(vt::copy(back.config->clearImage), in.clear);
    EXPECT_EQ(back.google->depthFormat, "RangeInverse");
    // exiftool sees one depth map: the new one.
    EXPECT_EQ(exiftool({"-b", "-DepthImage"}), std::string(newMap.begin(), newMap.end()));
    EXPECT_EQ(exiftool({"-s3", "-XMP-dc:Title"}), "Edited\n");
}

}  // namespace
