// Independent checks with outside tools: real JPEGs from cjpeg, pixels compared with
// djpeg, XMP read back by exiftool and exiv2, PNGs checked by pngcheck.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

#include "BufferManager.h"
#include "JpegBuilder.h"
#include "Namespaces.h"
#include "PhotoFixtures.h"
#include "TestParsers.h"
#include "Tools.h"
#include "Vistrel.h"
#include "XmpProbe.h"
#include "pack/PackUtils.h"
#include "pack/PackerManager.h"
#include "util/Base64.h"
#include "util/Utils.h"

using namespace stereo;
using stereo::testing::Bytes;
using stereo::testing::TempDir;
namespace vt = stereo::testing;
using stereo::testing::copy;
using stereo::testing::view;
using stereo::testing::packetWith;

namespace {

// Casting each char to unsigned char keeps negative char values out of std::tolower. The result is
// used to compare a GUID with the lowercase hex that md5sum prints.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// The bytes of `jpeg` packed again with a standard packet, a 200 KB extended packet and
// 150 KB of APP15 data.
Bytes packWithMetadata(Bytes jpeg, const std::string& standard, Bytes& extended, Bytes& depth) {
    StereoBuffer file = view(jpeg);
    // The file is unpacked first, then the fields below are overwritten, so pack sees the whole
    // input as its JPEG plus the three given metadata buffers.
    std::unique_ptr<PackInfo> info(PackerManager::unpack(file));
    info->unpackedJpgBuf = file;
    // The standard packet is viewed in place from the string's memory. The string must therefore
    // outlive the pack call, which it does because it is a reference parameter.
    info->unpackedStandardXmpBuf = StereoBuffer(reinterpret_cast<uint8_t*>(const_cast<char*>(standard.data())),
                                                static_cast<uint32_t>(standard.size()));
    info->unpackedExtendedXmpBuf = view(extended);
    // The single custom entry under the name DEPTHBF carries the 150000 bytes. This exceeds one
    // APP15 part, so the test below expects three parts.
    info->setCustomizedBufMap(new CustomizedBufMap{{"DEPTHBF", view(depth)}});
    return copy(PackerManager::pack(info.get()));
}

class ExternalTest : public vt::ArenaTest {
protected:
    TempDir dir;
};

TEST_F(ExternalTest, RoundTripsKeepPixelsAndOtherToolsReadTheMetadata) {
    VISTREL_REQUIRE_TOOL("cjpeg");
    VISTREL_REQUIRE_TOOL("djpeg");
    VISTREL_REQUIRE_TOOL("exiftool");
    VISTREL_REQUIRE_TOOL("exiv2");
    // Four cjpeg encodings are covered: plain, with restart markers after every row, progressive
    // and grayscale. Each one is packed on its own.
    const std::vector<std::vector<std::string>> variants = {
        {"-quality", "90"}, {"-quality", "90", "-restart", "1"}, {"-progressive"}, {"-grayscale"}};
    Bytes extended = vt::pattern(200000, 1), depth = vt::pattern(150000, 2);
    // The standard packet holds only DOF=8 in the refocus namespace under the CRefocus prefix,
    // which the two tools are then asked to find.
    const std::string standard = packetWith({{ns::REFOCUS, "CRefocus", "DOF", "8"}});
    for (const auto& options : variants) {
        const Bytes source = vt::makeJpeg(dir, 64, 48, options);
        ASSERT_FALSE(source.empty());
        // Unpacked and packed again without changes: the very same bytes.
        {
            // Unpacking and packing with nothing changed must return the input byte for byte, for
            // every encoding variant.
            Bytes input = source;
            StereoBuffer file = view(input);
            std::unique_ptr<PackInfo> info(PackerManager::unpack(file));
            info->unpackedJpgBuf = file;
            EXPECT_EQ(copy(PackerManager::pack(info.get())), source);
        }
        const Bytes packed = packWithMetadata(source, standard, extended, depth);
        // Inserting metadata must leave the decoded pixels exactly as djpeg decodes the source.
        EXPECT_EQ(vt::decodePixels(dir, packed), vt::decodePixels(dir, source));
        const std::string path = dir.file("packed.jpg");
        vt::writeFile(path, packed);
        EXPECT_EQ(vt::runTool({"exiftool", "-s3", "-XMP-CRefocus:DOF", path}).out, "8\n");
        EXPECT_NE(vt::runTool({"exiv2", "-px", path}).out.find("Xmp.CRefocus.DOF"), std::string::npos);
        const auto parts = vt::extendedParts(packed);
        // 200000 bytes of extended XMP need four parts: three parts of 65383 bytes each hold
        // 196149 bytes, which is less than 200000.
        ASSERT_EQ(parts.size(), 4u);
        // Every part carries the MD5 of the whole extended buffer as its GUID.
        for (const auto& p : parts) EXPECT_EQ(p.guid, PackUtils::getMD5(view(extended)));
        const auto custom = vt::customParts(packed);
        ASSERT_EQ(custom.size(), 3u);
        // The first custom part carries 65458 bytes. Two parts hold 130916, fewer than the 150000
        // given, so a third part is needed, and serials count from 0 so the third has serial 2.
        EXPECT_EQ(custom[0].payloadSize, 65458u);
        EXPECT_EQ(custom[2].serial, 2);
    }
}

// A photo whose extended XMP exiftool wrote: nine parts, a packet wrapper, the note.
class ThirdPartyPhotoTest : public ExternalTest {
protected:
    // SetUp runs before the tests' tool checks. Without exiftool or cjpeg it returns early and
    // leaves photo empty, and each test then stops on its own checks.
    void SetUp() override {
        if (vt::toolPath("exiftool").empty() || vt::toolPath("cjpeg").empty()) return;
        const Bytes base = vt::makeJpeg(dir, 64, 48, {"-quality", "90"});
        vt::writeFile(dir.file("base.jpg"), base);
        vt::runTool({"exiftool", "-q", "-o", dir.file("main_exif.jpg"), "-JFIF:All=", "-EXIF:Make=Test", dir.file("base.jpg")});
        depthBlob = vt::pattern(300000, 21);
        clearBlob = vt::pattern(120000, 22);
        vt::writeFile(dir.file("depth.bin"), depthBlob);
        vt::writeFile(dir.file("clear.bin"), clearBlob);
        // exiftool's "<=" reads each tag's value from the named file. This stores the 300000-byte
        // depth blob and the 120000-byte clear blob, which push the XMP past one segment.
        vt::runTool({"exiftool", "-q", "-o", dir.file("gdepth.jpg"), "-XMP-GDepth:DepthImage<=" + dir.file("depth.bin"),
                     "-XMP-GImage:ImageData<=" + dir.file("clear.bin"), "-XMP-GDepth:Format=RangeInverse",
                     "-XMP-GDepth:Near=1.5", "-XMP-GDepth:Far=9.75", "-XMP-GDepth:Mime=image/png",
                     "-XMP-GImage:ImageMimeType=image/jpeg", "-XMP-GFocus:BlurAtInfinity=0.0552341",
                     "-XMP-GFocus:FocalDistance=23.3593", "-XMP-GFocus:FocalPointX=0.541667",
                     "-XMP-GFocus:FocalPointY=0.45864", dir.file("main_exif.jpg")});
        photo = vt::readFile(dir.file("gdepth.jpg"));
    }
    // Unlike the capture test's helper, this one appends no path, so callers put the file name in
    // args themselves.
    std::string exiftool(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"exiftool"};
        argv.insert(argv.end(), args.begin(), args.end());
        return vt::runTool(argv).out;
    }
    Bytes depthBlob, clearBlob, photo;
};

TEST_F(ThirdPartyPhotoTest, RepackKeepsEveryExtendedProperty) {
    VISTREL_REQUIRE_TOOL("exiftool");
    VISTREL_REQUIRE_TOOL("exiv2");
    VISTREL_REQUIRE_TOOL("cjpeg");
    ASSERT_FALSE(photo.empty());
    // More than five parts ensures that the repack below really has to rejoin and split a large
    // extended packet.
    EXPECT_GT(vt::extendedParts(photo).size(), 5u);
    Bytes input = photo;
    StereoBuffer file = view(input);
    std::unique_ptr<PackInfo> info(PackerManager::unpack(file));
    info->unpackedJpgBuf = file;
    // Only the JPEG buffer is set before packing, so the metadata that pack writes is exactly what
    // it unpacked from exiftool's file.
    const Bytes packed = copy(PackerManager::pack(info.get()));
    const std::string path = dir.file("repacked.jpg");
    vt::writeFile(path, packed);
    EXPECT_EQ(vt::layout(packed).substr(0, 9), "EXIF XMP ");
    // Our parts carry 65383 bytes each, under the MD5 of the joined packet.
    const auto parts = vt::extendedParts(packed);
    const std::string guid = PackUtils::getMD5(info->unpackedExtendedXmpBuf);
    for (size_t i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(parts[i].guid, guid);
        // Offsets grow in steps of 65383: part 0 starts at 0, part 1 at 65383 and part 2 at
        // 130766.
        EXPECT_EQ(parts[i].offset, i * 65383);
    }
    // After the repack, exiftool must still extract both blobs byte for byte and read the scalar
    // values from the standard packet.
    EXPECT_EQ(exiftool({"-b", "-DepthImage", path}), std::string(depthBlob.begin(), depthBlob.end()));
    EXPECT_EQ(exiftool({"-b", "-ImageData", path}), std::string(clearBlob.begin(), clearBlob.end()));
    EXPECT_EQ(exiftool({"-s3", "-XMP-GDepth:Near", "-XMP-GDepth:Far", path}), "1.5\n9.75\n");
    EXPECT_EQ(vt::decodePixels(dir, packed), vt::decodePixels(dir, photo));
    // exiv2 -pX prints an XMP packet. Its MD5 must equal the GUID, so the bytes exiv2 prints match
    // the joined extended packet.
    const vt::ToolResult xmp = vt::runTool({"exiv2", "-pX", path});
    EXPECT_EQ(PackUtils::getMD5(StereoBuffer(reinterpret_cast<uint8_t*>(const_cast<char*>(xmp.out.data())),
                                             static_cast<uint32_t>(xmp.out.size()))),
              guid);
}

// The Google depth data exiftool wrote, read by the accessor: the scalar properties from
// the standard packet, the images from the nine extended parts.
TEST_F(ThirdPartyPhotoTest, ReadGoogleStereoInfoReturnsWhatExiftoolReports) {
    VISTREL_REQUIRE_TOOL("exiftool");
    VISTREL_REQUIRE_TOOL("cjpeg");
    ASSERT_FALSE(photo.empty());
    ASSERT_GT(vt::extendedParts(photo).size(), 5u);
    const std::string path = dir.file("IMG_G.jpg");
    vt::writeFile(path, photo);
    std::unique_ptr<GoogleStereoInfo> info(Vistrel().readGoogleStereoInfo(path));
    ASSERT_NE(info, nullptr);
    // debugDir holds the file's name without its directory.
    EXPECT_EQ(info->debugDir, "IMG_G.jpg");
    // What exiftool reports, one line per tag, values as stored (-n).
    const std::vector<std::string> tags = {"-XMP-GFocus:BlurAtInfinity", "-XMP-GFocus:FocalDistance",
                                           "-XMP-GFocus:FocalPointX",    "-XMP-GFocus:FocalPointY",
                                           "-XMP-GImage:ImageMimeType",  "-XMP-GDepth:Format",
                                           "-XMP-GDepth:Near",           "-XMP-GDepth:Far",
                                           "-XMP-GDepth:Mime"};
    // -n prints the values as stored, and -f prints a placeholder for a missing tag. Exactly one
    // line per requested tag keeps reported[i] aligned with tags[i].
    std::vector<std::string> args = {"-s3", "-n", "-f"};
    args.insert(args.end(), tags.begin(), tags.end());
    args.push_back(path);
    std::vector<std::string> reported;
    std::istringstream lines(exiftool(args));
    for (std::string line; std::getline(lines, line);) reported.push_back(line);
    ASSERT_EQ(reported.size(), tags.size());
    const std::vector<double> numbers = {info->focusBlurAtInfinity, info->focusFocalDistance, info->focusFocalPointX,
                                         info->focusFocalPointY};
    // The comparison is exact: each double the reader parsed must equal strtod of exiftool's text
    // for the same tag.
    for (size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], strtod(reported[i].c_str(), nullptr)) << tags[i];
    EXPECT_EQ(info->imageMime, reported[4]);
    EXPECT_EQ(info->depthFormat, reported[5]);
    EXPECT_EQ(info->depthNear, strtod(reported[6].c_str(), nullptr));
    EXPECT_EQ(info->depthFar, strtod(reported[7].c_str(), nullptr));
    EXPECT_EQ(info->depthMime, reported[8]);
    // These pin exiftool's own output to what SetUp wrote, so a reader agreeing with a wrongly
    // reporting exiftool cannot pass.
    EXPECT_EQ(reported[0], "0.0552341");
    EXPECT_EQ(reported[8], "image/png");
    const Bytes clear = copy(info->clearImage), depth = copy(info->depthMap);
    // Both images must equal exiftool's binary extraction and the blobs written in SetUp, checking
    // the join of all extended parts.
    EXPECT_EQ(std::string(clear.begin(), clear.end()), exiftool({"-b", "-ImageData", path}));
    EXPECT_EQ(std::string(depth.begin(), depth.end()), exiftool({"-b", "-DepthImage", path}));
    EXPECT_EQ(clear, clearBlob);
    EXPECT_EQ(depth, depthBlob);
}

TEST_F(ThirdPartyPhotoTest, RewriteNamesTheNewExtendedPacket) {
    VISTREL_REQUIRE_TOOL("exiftool");
    VISTREL_REQUIRE_TOOL("exiv2");
    VISTREL_REQUIRE_TOOL("md5sum");
    VISTREL_REQUIRE_TOOL("cjpeg");
    ASSERT_FALSE(photo.empty());
    const std::string path = dir.file("IMG_1.jpg");
    vt::writeFile(path, photo);
    const Bytes newDepth = vt::pattern(90000, 31);
    vt::ScopedTestParsers parsers;
    // The scripted parsers supply a new extended packet whose GDepth:Data is newDepth in Base64.
    // Writing a default StereoDepthInfo then puts that packet into the file.
    parsers.script().extendedXmp =
        packetWith({{ns::GDEPTH, "GDepth", "Data", Base64::encode(newDepth.data(), newDepth.size())}});
    StereoDepthInfo depth;
    Vistrel().writeStereoDepthInfo(path, depth);
    const Bytes written = vt::readFile(path);
    const auto parts = vt::extendedParts(written);
    ASSERT_FALSE(parts.empty());
    // Without options: the note in the standard packet names the new parts.
    EXPECT_EQ(exiftool({"-b", "-DepthImage", path}), std::string(newDepth.begin(), newDepth.end()));
    EXPECT_EQ(exiftool({"-s3", "-XMP-GDepth:Near", path}), "1.5\n");  // the standard packet stays
    // exiftool follows the HasExtendedXMP note in the standard packet to the extended parts. The
    // note must hold the same GUID as the new parts, not the one from SetUp.
    EXPECT_EQ(exiftool({"-s3", "-XMP-xmpNote:HasExtendedXMP", path}), parts[0].guid + "\n");
    const std::string xmpFile = dir.file("extended.xmp");
    const vt::ToolResult xmp = vt::runTool({"exiv2", "-pX", path});
    vt::writeFile(xmpFile, vt::bytesOf(xmp.out));
    // md5sum prints 32 lowercase hex digits before the file name. The GUID is lowercased for the
    // comparison.
    const std::string md5 = vt::runTool({"md5sum", xmpFile}).out.substr(0, 32);
    EXPECT_EQ(md5, lower(parts[0].guid));
    EXPECT_EQ(vt::decodePixels(dir, written), vt::decodePixels(dir, photo));
}

// Refocus with real images, DQT-first and SOF-first, as photo and as replacement.
TEST_F(ExternalTest, RefocusShowsTheReplacementPixels) {
    VISTREL_REQUIRE_TOOL("cjpeg");
    VISTREL_REQUIRE_TOOL("djpeg");
    const Bytes photoDqt = vt::makeJpeg(dir, 64, 48, {"-quality", "90"});
    const Bytes imageDqt = vt::makeJpeg(dir, 32, 24, {"-quality", "50"});
    ASSERT_FALSE(photoDqt.empty());
    // The same images with the frame header before the tables (they decode alike).
    auto sofFirst = [](const Bytes& jpeg) {
        vt::JpegBuilder b;
        b.soi();
        const auto segs = vt::listSegments(jpeg);
        for (int pass = 0; pass < 3; ++pass)
            for (const auto& s : segs) {
                const bool sof = s.marker == vt::kSof0;
                const bool table = s.marker == vt::kDqt || s.marker == vt::kDht;
                const bool app = !sof && !table && s.marker != vt::kSos;
                if ((pass == 0 && app) || (pass == 1 && sof) || (pass == 2 && table)) b.segment(s.marker, s.payload);
            }
        return b.raw(vt::imageData(jpeg)).bytes();
    };
    const Bytes photoSof = sofFirst(photoDqt), imageSof = sofFirst(imageDqt);
    // The reordered photo must decode to the same pixels, or the refocus checks below would be
    // comparing different images.
    ASSERT_EQ(vt::decodePixels(dir, photoSof), vt::decodePixels(dir, photoDqt));
    vt::ScopedTestParsers parsers;
    // With a scripted 5000-byte CLRIMAG payload, each refocused file must contain a CLRIMAG part.
    parsers.script().payloads["CLRIMAG"] = vt::pattern(5000, 3);
    for (const Bytes* photo : {&photoDqt, &photoSof})
        for (const Bytes* image : {&imageDqt, &imageSof}) {
            const std::string path = dir.file("IMG_R.jpg");
            vt::writeFile(path, *photo);
            // The buffer views this copy, so the original image stays intact for the pixel
            // comparison.
            Bytes replacement = *image;
            StereoBuffer buffer = view(replacement);
            StereoConfigInfo config;
            Vistrel().writeRefocusImage(path, config, buffer);
            const Bytes result = vt::readFile(path);
            EXPECT_EQ(vt::decodePixels(dir, result), vt::decodePixels(dir, *image));
            EXPECT_NE(vt::layout(result).find("C:CLRIMAG"), std::string::npos);
        }
    // A replacement that is not a JPEG leaves the photo as it was.
    const std::string path = dir.file("IMG_R.jpg");
    vt::writeFile(path, photoDqt);
    Bytes bad = vt::bytesOf("not a jpeg");
    StereoBuffer buffer = view(bad);
    StereoConfigInfo config;
    // A replacement that is not a JPEG must leave the file byte-identical, metadata included.
    Vistrel().writeRefocusImage(path, config, buffer);
    EXPECT_EQ(vt::readFile(path), photoDqt);
}

TEST_F(ExternalTest, PngcheckAcceptsTheDepthMap) {
    VISTREL_REQUIRE_TOOL("pngcheck");
    Bytes gray = vt::pattern(16 * 12, 4);
    StereoBuffer png;
    // A 16 x 12 gray map of 192 bytes is encoded. pngcheck must accept it as a 32-bit RGBA image.
    Utils::encodePng(view(gray), 16, 12, png);
    ASSERT_FALSE(png.isEmpty());
    vt::writeFile(dir.file("depth.png"), copy(png));
    const vt::ToolResult r = vt::runTool({"pngcheck", "-v", dir.file("depth.png")});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("32-bit RGB+alpha"), std::string::npos) << r.out;
}

// The three rewrites on a real JPEG: the properties each stores in the standard packet
// are what exiv2 and exiftool report (struct fields included), the depth map is what
// exiftool extracts, and the pixels stay until the refocus replaces them.
TEST_F(ExternalTest, RecordRewritesShowInOtherTools) {
    VISTREL_REQUIRE_TOOL("cjpeg");
    VISTREL_REQUIRE_TOOL("djpeg");
    VISTREL_REQUIRE_TOOL("exiftool");
    VISTREL_REQUIRE_TOOL("exiv2");
    const Bytes source = vt::makeJpeg(dir, 64, 48, {"-quality", "90"});
    const Bytes replacementJpeg = vt::makeJpeg(dir, 32, 24, {"-quality", "50"});
    ASSERT_FALSE(source.empty() || replacementJpeg.empty());
    const std::string sourcePixels = vt::decodePixels(dir, source);
    const std::string path = dir.file("IMG_X.jpg");
    vt::writeFile(path, source);
    Vistrel vistrel;
    auto exiv2 = [&] { return vt::runTool({"exiv2", "-px", path}).out; };
    auto exiftool = [&](const std::vector<std::string>& tags) {
        std::vector<std::string> argv = {"exiftool", "-s3", "-f"};
        argv.insert(argv.end(), tags.begin(), tags.end());
        argv.push_back(path);
        return vt::runTool(argv).out;
    };
    // Each exiv2 -px line is read as key, type, size and then the rest of the line as the value.
    // For example, "Xmp.CSegment.SegmentLeft XmpText 2 -5" gives the value "-5". The first line
    // whose key matches decides the result, and an absent key gives false.
    auto has = [](const std::string& listing, const std::string& key, const std::string& value) {
        std::istringstream lines(listing);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string k, type, size, v;
            words >> k >> type >> size;
            std::getline(words >> std::ws, v);
            if (k == key) return v == value;
        }
        return false;
    };

    Bytes mask = vt::pattern(32, 1);
    SegmentMaskInfo segment;
    segment.maskWidth = 8;
    segment.maskHeight = 4;
    segment.segmentX = 3;
    segment.segmentLeft = -5;
    // 2147483647 is the largest 32-bit int and must be written out in full.
    segment.segmentBottom = 2147483647;
    segment.maskBuffer = view(mask);
    vistrel.writeSegmentMaskInfo(path, segment);
    std::string listing = exiv2();
    EXPECT_TRUE(has(listing, "Xmp.CSegment.SegmentMaskWidth", "8")) << listing;
    EXPECT_TRUE(has(listing, "Xmp.CSegment.SegmentLeft", "-5")) << listing;
    EXPECT_TRUE(has(listing, "Xmp.CSegment.SegmentBottom", "2147483647")) << listing;
    // SegmentTop was never set, yet it is reported as 0, so unset fields are stored with their
    // zero value.
    EXPECT_TRUE(has(listing, "Xmp.CSegment.SegmentTop", "0")) << listing;
    EXPECT_EQ(exiftool({"-XMP-CSegment:SegmentX", "-XMP-CSegment:SegmentY", "-XMP-CSegment:SegmentMaskHeight"}),
              "3\n0\n4\n");
    // Writing the segment record must not change the pixels.
    EXPECT_EQ(vt::decodePixels(dir, vt::readFile(path)), sourcePixels);

    Bytes depthMap = vt::pattern(150000, 2), depthBuffer = vt::pattern(384, 3);
    StereoDepthInfo depth;
    depth.metaBufferWidth = 32;
    depth.touchCoordXLast = -1;
    // The depth map's 640 x 480 size is stored as XmpDepthWidth and XmpDepthHeight, as the checks
    // below show.
    depth.depthMapWidth = 640;
    depth.depthMapHeight = 480;
    depth.depthMap = view(depthMap);
    depth.depthBuffer = view(depthBuffer);
    vistrel.writeStereoDepthInfo(path, depth);
    listing = exiv2();
    EXPECT_TRUE(has(listing, "Xmp.CRefocus.XmpDepthWidth", "640")) << listing;
    EXPECT_TRUE(has(listing, "Xmp.CRefocus.TouchCoordXLast", "-1")) << listing;
    // The segment properties written earlier must survive the depth rewrite.
    EXPECT_TRUE(has(listing, "Xmp.CSegment.SegmentLeft", "-5")) << listing;
    EXPECT_EQ(exiftool({"-XMP-CRefocus:MetaBufferWidth", "-XMP-CRefocus:XmpDepthHeight",
                        "-XMP-CRefocus:DepthOfFieldLast"}),
              "32\n480\n0\n");
    // The 150000-byte depth map is what exiftool extracts as DepthImage.
    EXPECT_EQ(vt::runTool({"exiftool", "-b", "-DepthImage", path}).out, std::string(depthMap.begin(), depthMap.end()));
    EXPECT_EQ(vt::decodePixels(dir, vt::readFile(path)), sourcePixels);

    Bytes ldc = vt::pattern(70000, 4), clear = vt::pattern(5000, 5);
    StereoConfigInfo config;
    config.jpsWidth = 128;
    config.posY = -3;
    config.faceCount = 2;
    config.isFace = true;
    config.faceRatio = 0.5f;
    config.convOffset = -1.25f;
    config.maxDac = 500;
    // As the expectations below check, the first value lands in FocusType, the third in FocusLeft
    // and the last in FocusBottom.
    config.focusInfo = new FocusInfo{2, 20, 10, 15, 31};
    config.fdInfoArray = new std::vector<FaceDetectionInfo*>{new FaceDetectionInfo{1, 2, 3, 4, 90},
                                                             new FaceDetectionInfo{9, 10, 11, 12, -270}};
    config.ldcBuffer = view(ldc);
    config.clearImage = view(clear);
    Bytes replacement = replacementJpeg;
    StereoBuffer image = view(replacement);
    vistrel.writeRefocusImage(path, config, image);
    listing = exiv2();
    // true is stored as "1". DOF is "0" because no DOF level was set, and XmpDepthWidth "640"
    // remains from the depth rewrite.
    const std::pair<const char*, const char*> expected[] = {
        {"Xmp.CRefocus.JpsWidth", "128"},          {"Xmp.CRefocus.PosY", "-3"},
        {"Xmp.CRefocus.FaceCount", "2"},           {"Xmp.CRefocus.IsFace", "1"},
        {"Xmp.CRefocus.FaceRatio", "0.5"},         {"Xmp.CRefocus.ConvOffset", "-1.25"},
        {"Xmp.CRefocus.MacDac", "500"},            {"Xmp.CRefocus.DOF", "0"},
        {"Xmp.CRefocus.FDInfo0/FD:FaceLeft", "1"}, {"Xmp.CRefocus.FDInfo0/FD:FaceRip", "90"},
        {"Xmp.CRefocus.FDInfo1/FD:FaceRip", "-270"}, {"Xmp.CRefocus.FocusInfo/FOC:FocusLeft", "10"},
        {"Xmp.CRefocus.FocusInfo/FOC:FocusType", "2"}, {"Xmp.CRefocus.XmpDepthWidth", "640"},
    };
    for (const auto& e : expected) EXPECT_TRUE(has(listing, e.first, e.second)) << e.first << "\n" << listing;
    // Only two face entries were given, so no third structure may be written.
    EXPECT_EQ(listing.find("FDInfo2"), std::string::npos);
    // exiftool flattens structure fields into names such as FDInfo1FaceBottom.
    EXPECT_EQ(exiftool({"-XMP-CRefocus:FDInfo1FaceBottom", "-XMP-CRefocus:FocusInfoFocusBottom",
                        "-XMP-CRefocus:MacDac", "-XMP-CRefocus:ConvOffset"}),
              "12\n31\n500\n-1.25\n");
    // Only the refocus replaces the pixels. After it, the file decodes like the 32 x 24
    // replacement.
    EXPECT_EQ(vt::decodePixels(dir, vt::readFile(path)), vt::decodePixels(dir, replacementJpeg));
    std::unique_ptr<StereoConfigInfo> back(vistrel.readStereoConfigInfo(path));
    ASSERT_NE(back, nullptr);
    // The clear image and LDC buffer must read back unchanged through the library.
    EXPECT_EQ(copy(back->clearImage), clear);
    EXPECT_EQ(copy(back->ldcBuffer), ldc);
}

// Refocus and segment properties written by exiftool (a configuration file declares
// their namespaces and structures) read back exactly.
TEST_F(ExternalTest, ExiftoolWrittenRecordsReadBack) {
    VISTREL_REQUIRE_TOOL("cjpeg");
    VISTREL_REQUIRE_TOOL("exiftool");
    const Bytes source = vt::makeJpeg(dir, 64, 48, {"-quality", "90"});
    ASSERT_FALSE(source.empty());
    vt::writeFile(dir.file("in.jpg"), source);
    // This is an exiftool configuration in Perl. It registers the CRefocus and CSegment namespaces
    // under the library's URIs, declares FDInfo0 to FDInfo2 and FocusInfo as structures, and makes
    // every other listed tag a plain writable string.
    const std::string config = std::string(
        "%Image::ExifTool::UserDefined = ('Image::ExifTool::XMP::Main' => {\n"
        "  CRefocus => { SubDirectory => { TagTable => 'Image::ExifTool::UserDefined::CRefocus' } },\n"
        "  CSegment => { SubDirectory => { TagTable => 'Image::ExifTool::UserDefined::CSegment' } } });\n"
        "my %fd = (NAMESPACE => { 'FD' => 'FD' }, FaceLeft => {}, FaceTop => {}, FaceRight => {}, "
        "FaceBottom => {}, FaceRip => {});\n"
        "my %foc = (NAMESPACE => { 'FOC' => 'FOC' }, FocusLeft => {}, FocusTop => {}, FocusRight => {}, "
        "FocusBottom => {}, FocusType => {});\n"
        "%Image::ExifTool::UserDefined::CRefocus = (GROUPS => { 0 => 'XMP', 1 => 'XMP-CRefocus', 2 => 'Image' },\n"
        "  NAMESPACE => { 'CRefocus' => '") + ns::REFOCUS + "' }, WRITABLE => 'string',\n"
        "  FDInfo0 => { Struct => \\%fd }, FDInfo1 => { Struct => \\%fd }, FDInfo2 => { Struct => \\%fd },\n"
        "  FocusInfo => { Struct => \\%foc },\n"
        "  map { $_ => {} } qw(JpsWidth JpsHeight MaskWidth MaskHeight PosX PosY ViewWidth ViewHeight Orientation\n"
        "    DepthRotation MainCamPos TouchCoordX1st TouchCoordY1st FaceCount DOF LdcWidth LdcHeight IsFace FaceRatio\n"
        "    CurDac MinDac MacDac ConvOffset MetaBufferWidth MetaBufferHeight TouchCoordXLast TouchCoordYLast\n"
        "    DepthOfFieldLast DepthBufferWidth DepthBufferHeight XmpDepthWidth XmpDepthHeight));\n"
        "%Image::ExifTool::UserDefined::CSegment = (GROUPS => { 0 => 'XMP', 1 => 'XMP-CSegment', 2 => 'Image' },\n"
        "  NAMESPACE => { 'CSegment' => '" + ns::SEGMENT + "' }, WRITABLE => 'string',\n"
        "  map { $_ => {} } qw(SegmentMaskWidth SegmentMaskHeight SegmentX SegmentY SegmentLeft SegmentTop\n"
        "    SegmentRight SegmentBottom));\n1;\n";
    vt::writeFile(dir.file("corvexa.config"), vt::bytesOf(config));
    const std::vector<std::pair<std::string, std::string>> values = {
        {"XMP-CRefocus:JpsWidth", "128"}, {"XMP-CRefocus:JpsHeight", "48"}, {"XMP-CRefocus:MaskWidth", "8"},
        {"XMP-CRefocus:MaskHeight", "4"}, {"XMP-CRefocus:PosX", "12"}, {"XMP-CRefocus:PosY", "-3"},
        {"XMP-CRefocus:ViewWidth", "64"}, {"XMP-CRefocus:ViewHeight", "48"}, {"XMP-CRefocus:Orientation", "90"},
        {"XMP-CRefocus:DepthRotation", "270"}, {"XMP-CRefocus:MainCamPos", "1"},
        {"XMP-CRefocus:TouchCoordX1st", "12"}, {"XMP-CRefocus:TouchCoordY1st", "25"},
        {"XMP-CRefocus:FaceCount", "3"}, {"XMP-CRefocus:DOF", "8"}, {"XMP-CRefocus:LdcWidth", "40"},
        {"XMP-CRefocus:LdcHeight", "30"}, {"XMP-CRefocus:IsFace", "1"}, {"XMP-CRefocus:FaceRatio", "0.5"},
        {"XMP-CRefocus:CurDac", "300"}, {"XMP-CRefocus:MinDac", "100"}, {"XMP-CRefocus:MacDac", "500"},
        {"XMP-CRefocus:ConvOffset", "1.5"},
        {"XMP-CRefocus:FDInfo0", "{FaceLeft=1,FaceTop=2,FaceRight=3,FaceBottom=4,FaceRip=90}"},
        {"XMP-CRefocus:FDInfo1", "{FaceLeft=9,FaceTop=10,FaceRight=11,FaceBottom=12,FaceRip=270}"},
        {"XMP-CRefocus:FocusInfo", "{FocusLeft=10,FocusTop=20,FocusRight=15,FocusBottom=31,FocusType=2}"},
        {"XMP-CRefocus:MetaBufferWidth", "32"}, {"XMP-CRefocus:MetaBufferHeight", "24"},
        {"XMP-CRefocus:TouchCoordXLast", "-7"}, {"XMP-CRefocus:TouchCoordYLast", "9"},
        {"XMP-CRefocus:DepthOfFieldLast", "5"}, {"XMP-CRefocus:DepthBufferWidth", "16"},
        {"XMP-CRefocus:DepthBufferHeight", "12"}, {"XMP-CRefocus:XmpDepthWidth", "640"},
        {"XMP-CRefocus:XmpDepthHeight", "480"},
        {"XMP-CSegment:SegmentMaskWidth", "8"}, {"XMP-CSegment:SegmentMaskHeight", "4"},
        {"XMP-CSegment:SegmentX", "3"}, {"XMP-CSegment:SegmentY", "-2"}, {"XMP-CSegment:SegmentLeft", "-5"},
        {"XMP-CSegment:SegmentTop", "0"}, {"XMP-CSegment:SegmentRight", "7"},
        {"XMP-CSegment:SegmentBottom", "2147483647"},
    };
    // -config comes first in the argument list, as exiftool requires, followed by one -TAG=VALUE
    // option per entry and the input file last.
    std::vector<std::string> argv = {"exiftool", "-config", dir.file("corvexa.config"), "-q", "-o", dir.file("IMG_E.jpg")};
    for (const auto& v : values) argv.push_back("-" + v.first + "=" + v.second);
    argv.push_back(dir.file("in.jpg"));
    ASSERT_EQ(vt::runTool(argv).status, 0);
    const std::string path = dir.file("IMG_E.jpg");

    Vistrel vistrel;
    std::unique_ptr<StereoConfigInfo> read(vistrel.readStereoConfigInfo(path));
    std::unique_ptr<StereoDepthInfo> depth(vistrel.readStereoDepthInfo(path));
    std::unique_ptr<SegmentMaskInfo> segment(vistrel.readSegmentMaskInfo(path));
    // All three records must be found in a file the library never wrote.
    ASSERT_TRUE(read && depth && segment);
    StereoConfigInfo want;
    vt::fillCaptureConfig(want);
    // exiftool wrote FaceCount 3 but only FDInfo0 and FDInfo1. The expected record therefore gets
    // one extra all-zero face entry after those that fillCaptureConfig sets.
    want.fdInfoArray->push_back(new FaceDetectionInfo{});
    EXPECT_EQ(read->toString(), want.toString());
    // exiftool stored no buffers, so every buffer length in the read records is 0.
    EXPECT_EQ(depth->toString(),
              "StereoDepthInfo:\n    metaBufferWidth  = 32\n    metaBufferHeight = 24\n    touchCoordXLast = -7"
              "\n    touchCoordYLast = 9\n    depthOfFieldLast = 5\n    depthBufferWidth = 16"
              "\n    depthBufferHeight = 12\n    depthMapWidth = 640\n    depthMapHeight = 480"
              "\n    depthBuffer length = 0\n    depthMap length = 0\n    debugBuffer length = 0");
    EXPECT_EQ(segment->toString(),
              "SegmentMaskInfo:\n    maskWidth  = 8\n    maskHeight = 4\n    segmentX = 3\n    segmentY = -2"
              "\n    segmentLeft = -5\n    segmentTop = 0\n    segmentRight = 7\n    segmentBottom = 2147483647"
              "\n    maskBuffer length = 0");
}

}  // namespace
