// A capture from end to end, with the switch off and on: a real Exif-first JPEG, payloads
// that need several APP15 parts and the configuration of tests/data/capture_config.json.
// The photo's layout and image data, every read of the library, what exiftool, exiv2,
// djpeg, pngcheck and pngtopnm make of it, then the three rewrites on it.
#include <gtest/gtest.h>

#include <sstream>

#include "JpegBuilder.h"
#include "PhotoFixtures.h"
#include "Tools.h"
#include "Vistrel.h"

using namespace stereo;
using stereo::testing::Bytes;
using stereo::testing::TempDir;
namespace vt = stereo::testing;

namespace {

class CaptureTest : public vt::ArenaTest, public ::testing::WithParamInterface<bool> {
protected:
    // A 64 x 48 image from cjpeg whose JFIF segment exiftool replaced by Exif.
    Bytes exifFirstJpeg() {
        // cjpeg makes the image and exiftool rewrites it into a second file, and both steps go
        // through files in the fixture's directory. The exiftool exit status is not checked here;
        // only the bytes read back from main_exif.jpg are returned.
        const Bytes base = vt::makeJpeg(dir, 64, 48, {"-quality", "90"});
        vt::writeFile(dir.file("base.jpg"), base);
        vt::runTool({"exiftool", "-q", "-o", dir.file("main_exif.jpg"), "-JFIF:All=", "-EXIF:Make=Test",
                     dir.file("base.jpg")});
        return vt::readFile(dir.file("main_exif.jpg"));
    }
    // Builds the command as "exiftool", then the caller's options, then the file path last. Only
    // standard output is returned and the exit status is dropped, so callers compare exact printed
    // text.
    std::string exiftool(const std::vector<std::string>& args, const std::string& path) {
        std::vector<std::string> argv = {"exiftool"};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(path);
        return vt::runTool(argv).out;
    }
    TempDir dir;
};

TEST_P(CaptureTest, EndToEnd) {
    // Each of the six external programs used below is checked through VISTREL_REQUIRE_TOOL before
    // any work starts.
    for (const char* tool : {"cjpeg", "djpeg", "exiftool", "exiv2", "pngcheck", "pngtopnm"}) VISTREL_REQUIRE_TOOL(tool);
    const bool gdepth = GetParam();
    vt::CaptureInputs in = vt::captureInputs(exifFirstJpeg());
    const std::string source = vt::layout(in.jpeg);
    // The source must begin with an Exif segment followed directly by the quantization tables, or
    // the layout expectations below cannot be built from it.
    ASSERT_EQ(source.substr(0, 9), "EXIF DQT ");
    // Dropping the first five characters ("EXIF ") keeps everything from "DQT " onward. The
    // expected photo layout is then just the inserted metadata segments followed by this unchanged
    // tail.
    const std::string tables = source.substr(5);
    const Bytes photo = vt::capturePhoto(in, gdepth);
    ASSERT_FALSE(photo.empty());
    const std::string path = dir.file("IMG_20240101.jpg");
    vt::writeFile(path, photo);

    // Metadata right after Exif, the payloads (several parts each) before the tables,
    // and the image from SOS on as it was.
    EXPECT_EQ(vt::layout(photo), (gdepth ? "EXIF XMP EXT EXT C:DEBUGBF C:DEPTHBF C:JPSDATA C:JPSDATA C:JPSMASK "
                                           "C:LDCDATA C:LDCDATA "
                                         : "EXIF XMP C:CLRIMAG C:CLRIMAG C:DEBUGBF C:DEPTHBF C:JPSDATA C:JPSDATA "
                                           "C:JPSMASK C:LDCDATA C:LDCDATA ") +
                                     tables);
    // The entropy-coded image data must be byte-identical to the input's, so the capture only
    // inserted segments before the tables.
    EXPECT_EQ(vt::imageData(photo), vt::imageData(in.jpeg));
    vt::expectCaptureReads(path, in, gdepth);

    // Other tools.
    EXPECT_EQ(vt::decodePixels(dir, photo), vt::decodePixels(dir, in.jpeg));
    // exiv2 -pS prints one line per segment. Each line that mentions APP15 is counted, with the
    // bool from find adding 0 or 1.
    const vt::ToolResult segments = vt::runTool({"exiv2", "-pS", path});
    EXPECT_EQ(segments.status, 0);
    size_t app15 = 0;
    std::istringstream lines(segments.out);
    for (std::string line; std::getline(lines, line);) app15 += line.find("APP15") != std::string::npos;
    // Derived from the layout above. With the switch on there are seven custom parts: DEBUGBF,
    // DEPTHBF, two JPSDATA, JPSMASK and two LDCDATA. With it off, the two CLRIMAG parts are added,
    // giving 9; the clear image then goes into the extended XMP instead.
    EXPECT_EQ(app15, gdepth ? 7u : 9u) << segments.out;
    EXPECT_EQ(exiftool({"-s3", "-XMP-CRefocus:DOF", "-XMP-CRefocus:FDInfo1FaceLeft", "-XMP-CRefocus:MacDac",
                        "-XMP-CRefocus:DepthBufferWidth"},
                       path),
              "8\n9\n500\n16\n");
    if (gdepth) {
        EXPECT_EQ(exiftool({"-s3", "-n", "-XMP-GFocus:BlurAtInfinity", "-XMP-GFocus:FocalDistance",
                            "-XMP-GFocus:FocalPointX", "-XMP-GFocus:FocalPointY", "-XMP-GImage:ImageMimeType",
                            "-XMP-GDepth:Format", "-XMP-GDepth:Near", "-XMP-GDepth:Far", "-XMP-GDepth:Mime"},
                           path),
                  "0.0552341\n23.3593\n0.541667\n0.45864\nimage/jpeg\nRangeInverse\n17.3202\n111.882\nimage/png\n");
        EXPECT_EQ(exiftool({"-b", "-ImageData"}, path), std::string(in.clear.begin(), in.clear.end()));
        const std::string png = exiftool({"-b", "-DepthImage"}, path);
        vt::writeFile(dir.file("depth.png"), vt::bytesOf(png));
        const vt::ToolResult check = vt::runTool({"pngcheck", "-v", dir.file("depth.png")});
        EXPECT_EQ(check.status, 0) << check.out;
        // A 16 x 12 depth map is expected as an RGBA PNG.
        EXPECT_NE(check.out.find("16 x 12 image, 32-bit RGB+alpha"), std::string::npos) << check.out;
        // pngtopnm -alpha prints only the alpha channel as a binary PGM. After the "P5\n16
        // 12\n255\n" header, the remaining 192 bytes must equal the depth map, so the map travels
        // in the alpha channel.
        const std::string alpha = vt::runTool({"pngtopnm", "-alpha", dir.file("depth.png")}).out;
        const std::string header = "P5\n16 12\n255\n";
        ASSERT_EQ(alpha.substr(0, header.size()), header);
        EXPECT_EQ(alpha.substr(header.size()), std::string(in.depthMap.begin(), in.depthMap.end()));
    } else {
        // With the switch off, no GDepth, GImage or GFocus property may exist, so exiftool prints
        // nothing at all.
        EXPECT_EQ(exiftool({"-s3", "-XMP-GDepth:all", "-XMP-GImage:all", "-XMP-GFocus:all"}, path), "");
    }

    // The three rewrites on the captured photo, read back.
    Vistrel vistrel;
    // The new mask (32 bytes) and depth buffer (500 bytes) replace what the capture stored.
    Bytes newMask = vt::pattern(32, 41), newDepthBuffer = vt::pattern(500, 42);
    SegmentMaskInfo segment;
    // A negative value checks that signed fields survive the segment rewrite.
    segment.segmentX = -7;
    segment.maskBuffer = vt::view(newMask);
    vistrel.writeSegmentMaskInfo(path, segment);
    // Each read happens after the previous write, so every later rewrite starts from a file that
    // already holds the earlier changes.
    std::unique_ptr<StereoDepthInfo> depth(vistrel.readStereoDepthInfo(path));
    ASSERT_NE(depth, nullptr);
    depth->depthBuffer = vt::view(newDepthBuffer);
    depth->touchCoordXLast = 33;
    vistrel.writeStereoDepthInfo(path, *depth);
    std::unique_ptr<StereoConfigInfo> config(vistrel.readStereoConfigInfo(path));
    ASSERT_NE(config, nullptr);
    config->dofLevel = 3;
    const Bytes replacementJpeg = vt::makeJpeg(dir, 32, 24, {"-quality", "50"});
    // The view below points into this copy, while replacementJpeg stays untouched for the pixel
    // comparison after the refocus.
    Bytes replacement = replacementJpeg;
    StereoBuffer image = vt::view(replacement);
    vistrel.writeRefocusImage(path, *config, image);

    const Bytes rewritten = vt::readFile(path);
    EXPECT_EQ(vt::decodePixels(dir, rewritten), vt::decodePixels(dir, replacementJpeg));
    const vt::PhotoRecords back = vt::readRecords(path);
    ASSERT_TRUE(back.complete());
    EXPECT_EQ(back.segment->segmentX, -7);
    // The new mask must appear both in the segment record and among the buffers. The JPS data and
    // debug buffer, which no rewrite touched, must keep their captured contents.
    EXPECT_EQ(vt::copy(back.segment->maskBuffer), newMask);
    EXPECT_EQ(vt::copy(back.buffers->maskBuffer), newMask);
    EXPECT_EQ(vt::copy(back.buffers->jpsBuffer), in.jps);
    EXPECT_EQ(back.depth->touchCoordXLast, 33);
    EXPECT_EQ(vt::copy(back.depth->depthBuffer), newDepthBuffer);
    EXPECT_EQ(vt::copy(back.depth->debugBuffer), in.debug);
    // The depth rewrite replaced only the depth buffer and the last touch X, so the depth map
    // keeps the size read before that rewrite.
    EXPECT_EQ(back.depth->depthMap.size, depth->depthMap.size);
    EXPECT_EQ(back.config->dofLevel, 3);
    // Matching string forms show that every configuration field, not just dofLevel, came back as
    // written.
    EXPECT_EQ(back.config->toString(), config->toString());
    EXPECT_EQ(vt::copy(back.config->clearImage), in.clear);
    // The Google record stays empty with the switch off and keeps the clear image with it on, even
    // after all three rewrites.
    EXPECT_EQ(back.google->depthFormat, gdepth ? "RangeInverse" : "");
    EXPECT_EQ(vt::copy(back.google->clearImage), gdepth ? in.clear : Bytes());
    if (gdepth) {
        EXPECT_EQ(exiftool({"-b", "-ImageData"}, path), std::string(in.clear.begin(), in.clear.end()));
    }
}

// Runs the same test twice, once with the switch off and once on, naming the instances GDepthOff
// and GDepthOn.
INSTANTIATE_TEST_SUITE_P(Switch, CaptureTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "GDepthOn" : "GDepthOff"; });

}  // namespace
