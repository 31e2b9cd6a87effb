/*
 * Builds the photos and capture inputs the record tests use, and checks what the library reads
 * back. The library gets StereoBuffer views of Bytes that the fixtures keep alive, in locals or in
 * a shared block, for as long as it uses them; results come back as copies. A capture runs in
 * three steps. captureInputs fills patterned buffers, capturePhoto packs them while ScopedGDepth
 * holds the ENABLE_GDEPTH switch, and expectCaptureReads reads every record through readRecords
 * and compares it with fillCaptureConfig and the inputs.
 */
#include "PhotoFixtures.h"

#include <gtest/gtest.h>
#include <png.h>

#include <memory>

#include "JpegBuilder.h"
#include "Namespaces.h"
#include "XmpProbe.h"
#include "Vistrel.h"
#include "meta/XmpMeta.h"
#include "pack/PackerManager.h"
#include "util/Base64.h"
#include "util/Utils.h"

namespace stereo {
namespace testing {

Bytes packPhoto(const Bytes& jpeg, const std::string& standard, const std::string& extended,
                const std::map<std::string, Bytes>& payloads) {
    // This is a copy because view() takes a non-const Bytes, and the view must point into bytes
    // that live until pack() returns.
    Bytes source = jpeg;
    StereoBuffer file = view(source);
    // unpack parses the JPEG; the fields set below then overwrite what it found for the JPEG and
    // the two packets.
    std::unique_ptr<PackInfo> info(PackerManager::unpack(file));
    info->unpackedJpgBuf = file;
    info->unpackedStandardXmpBuf = view(standard);
    info->unpackedExtendedXmpBuf = view(extended);
    // The payload views point into this local copy, so they stay valid through pack(); copy()
    // takes the packed bytes out before the locals go.
    std::map<std::string, Bytes> kept = payloads;
    auto* map = new CustomizedBufMap;
    for (auto& entry : kept) (*map)[entry.first] = view(entry.second);
    info->setCustomizedBufMap(map);
    return copy(PackerManager::pack(info.get()));
}

// The standard packet carries only the MIME type and the extended one carries the base64 text, on
// the plain builder JPEG with no APP15 payloads.
Bytes photoWithClearImage(const Bytes& clear) {
    return packPhoto(JpegBuilder::plain(), packetWith({{ns::GIMAGE, "GImage", "Mime", "image/jpeg"}}),
                     packetWith({{ns::GIMAGE, "GImage", "Data", Base64::encode(clear.data(), clear.size())}}), {});
}

std::string packetWithFields(const std::vector<XmpField>& fields) {
    // Starting from an empty buffer means the packet holds only the given fields; both namespaces
    // of each field are registered before it is set.
    XmpMeta meta(StereoBuffer{});
    for (const XmpField& f : fields) {
        meta.registerNamespace(f.structNameSpace, f.structPrefix);
        meta.registerNamespace(f.fieldNameSpace, f.fieldPrefix);
        meta.setStructField(f.structNameSpace, f.structName, f.fieldNameSpace, f.fieldName, f.value);
    }
    std::string text;
    meta.serialize(&text);
    return text;
}

std::string xmpProperty(const std::string& packet, const char* nameSpace, const std::string& name) {
    XmpMeta meta(view(packet));
    std::string value;
    return meta.getPropertyString(nameSpace, name, &value) ? value : "<absent>";
}

std::string xmpField(const std::string& packet, const char* structNameSpace, const std::string& structName,
                     const char* fieldNameSpace, const char* fieldPrefix, const std::string& fieldName) {
    XmpMeta meta(view(packet));
    meta.registerNamespace(fieldNameSpace, fieldPrefix);
    std::string value;
    return meta.getStructField(structNameSpace, structName, fieldNameSpace, fieldName, &value) ? value : "<absent>";
}

std::vector<PhotoRewrite> photoRewrites(const Bytes& replacement) {
    struct Buffers {
        Bytes mask, depthMap, depthBuffer, clear, replacement;
    };
    // One shared block holds every buffer, and each lambda keeps a shared_ptr to it. The views its
    // record holds therefore stay valid after this call returns, for as long as any copy of the
    // function lives. The mask is 32 bytes for 8 x 4, and the depth map is 192 bytes for 16 x 12.
    const auto b = std::make_shared<Buffers>(Buffers{pattern(32, 1), pattern(16 * 12, 3), pattern(384, 2),
                                                     pattern(5000, 4), replacement});
    return {
        {"writeSegmentMaskInfo",
         [b](const std::string& path) {
             SegmentMaskInfo info;
             info.maskWidth = 8;
             info.maskHeight = 4;
             info.maskBuffer = view(b->mask);
             Vistrel().writeSegmentMaskInfo(path, info);
         }},
        {"writeStereoDepthInfo",
         [b](const std::string& path) {
             StereoDepthInfo info;
             info.metaBufferWidth = 32;
             info.depthMapWidth = 16;
             info.depthMapHeight = 12;
             info.depthMap = view(b->depthMap);
             info.depthBuffer = view(b->depthBuffer);
             Vistrel().writeStereoDepthInfo(path, info);
         }},
        {"writeRefocusImage",
         [b](const std::string& path) {
             StereoConfigInfo info;
             fillCaptureConfig(info);
             info.clearImage = view(b->clear);
             StereoBuffer image = view(b->replacement);
             Vistrel().writeRefocusImage(path, info, image);
         }},
    };
}

// Each read is made separately, so a failed one leaves only its own pointer null.
PhotoRecords readRecords(const std::string& path) {
    Vistrel vistrel;
    PhotoRecords r;
    r.config.reset(vistrel.readStereoConfigInfo(path));
    r.buffers.reset(vistrel.readStereoBufferInfo(path));
    r.segment.reset(vistrel.readSegmentMaskInfo(path));
    r.depth.reset(vistrel.readStereoDepthInfo(path));
    r.google.reset(vistrel.readGoogleStereoInfo(path));
    return r;
}

// All five texts are joined in a fixed order, so one string comparison covers every record.
std::string PhotoRecords::text() const {
    return complete() ? config->toString() + buffers->toString() + segment->toString() + depth->toString() +
                            google->toString()
                      : std::string("incomplete");
}

// The tag test compares the first 8 characters, the length of "Vistrel/"; a text shorter than
// `start` does not match.
bool libraryLogged(hostplatform::testing::LogCapture& log, int prio, const std::string& start) {
    for (const liblog::LogEntry& e : log.entries())
        if (e.prio == prio && e.tag.compare(0, 8, "Vistrel/") == 0 && e.text.compare(0, start.size(), start) == 0)
            return true;
    return false;
}

Bytes captureConfig() { return readFile(std::string(VISTREL_TEST_DATA_DIR) + "/capture_config.json"); }

// Each view points into this object's vectors, so the record is usable only while this
// CaptureInputs lives and its vectors are not resized.
StereoCaptureInfo CaptureInputs::record() {
    StereoCaptureInfo r;
    r.debugDir = debugDir;
    r.jpgBuffer = view(jpeg);
    r.jsonBuffer = view(json);
    r.jpsBuffer = view(jps);
    r.clearImage = view(clear);
    r.depthMap = view(depthMap);
    r.ldc = view(ldc);
    r.depthBuffer = view(depthBuffer);
    r.debugBuffer = view(debug);
    return r;
}

// Seeds 11 to 16 give each buffer a pattern of its own, so a buffer stored in the wrong place
// shows up as a mismatch.
CaptureInputs captureInputs(const Bytes& jpeg) {
    CaptureInputs in;
    in.jpeg = jpeg;
    in.json = captureConfig();
    in.jps = pattern(100000, 11);
    in.clear = pattern(70000, 12);
    in.depthMap = pattern(16 * 12, 13);
    in.ldc = pattern(70000, 14);
    in.depthBuffer = pattern(384, 15);
    in.debug = pattern(37, 16);
    return in;
}

CaptureInputs exifFirstCaptureInputs() {
    return captureInputs(JpegBuilder().soi().app1Exif().dqt().sof0().dht().sosAndScan(800).bytes());
}

// Saves the switch's current value before setting it; the destructor puts that value back, however
// the scope is left.
ScopedGDepth::ScopedGDepth(bool on) : mSaved(Utils::ENABLE_GDEPTH) { Utils::ENABLE_GDEPTH = on; }
ScopedGDepth::~ScopedGDepth() { Utils::ENABLE_GDEPTH = mSaved; }

// `in` is non-const because record() views its vectors; the switch stays set for the whole call,
// including the copy of the packed result.
Bytes capturePhoto(CaptureInputs& in, bool googleDepth) {
    ScopedGDepth gdepth(googleDepth);
    StereoCaptureInfo record = in.record();
    StereoBuffer packed;
    Vistrel().writeStereoCaptureInfo(record, packed);
    return copy(packed);
}

// The simplified libpng API converts any PNG to 8-bit RGBA: a 16 x 12 image gives 768 bytes, from
// which 192 alpha bytes come back. width and height are left unchanged when libpng fails, but they
// are set even when a pixel then fails the white test.
Bytes depthFromPng(const Bytes& png, int& width, int& height) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (png.empty() || !png_image_begin_read_from_memory(&image, png.data(), png.size())) return Bytes();
    image.format = PNG_FORMAT_RGBA;
    Bytes rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return Bytes();
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    Bytes alpha;
    // Any pixel whose red, green or blue is not 0xFF rejects the whole image.
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        if (rgba[i] != 0xFF || rgba[i + 1] != 0xFF || rgba[i + 2] != 0xFF) return Bytes();
        alpha.push_back(rgba[i + 3]);
    }
    return alpha;
}

void expectCaptureReads(const std::string& path, const CaptureInputs& in, bool googleDepth) {
    const PhotoRecords read = readRecords(path);
    ASSERT_TRUE(read.complete());
    const StereoConfigInfo* config = read.config.get();
    const StereoBufferInfo* buffers = read.buffers.get();
    const SegmentMaskInfo* segment = read.segment.get();
    const StereoDepthInfo* depth = read.depth.get();
    const GoogleStereoInfo* google = read.google.get();

    // The configuration's values; the face without a bottom edge is left out, and a read
    // always gives three faces. The clear image comes back from its payload (switch off)
    // or from the Google image data of the extended packet (switch on).
    StereoConfigInfo want;
    fillCaptureConfig(want);
    want.fdInfoArray->push_back(new FaceDetectionInfo{});
    // The two buffers are copied from what was read so the text comparison does not depend on
    // them; their bytes are checked against the inputs just below.
    want.ldcBuffer = config->ldcBuffer;
    want.clearImage = config->clearImage;
    EXPECT_EQ(config->toString(), want.toString());
    EXPECT_EQ(copy(config->ldcBuffer), in.ldc);
    EXPECT_EQ(copy(config->clearImage), in.clear);

    // The 8 x 4 mask the capture is expected to store: 32 bytes, zero except at seven indices.
    Bytes mask(32, 0);
    for (int i : {1, 2, 9, 10, 11, 30, 31}) mask[i] = 0xFF;
    EXPECT_EQ(copy(buffers->jpsBuffer), in.jps);
    EXPECT_EQ(copy(buffers->maskBuffer), mask);
    EXPECT_EQ(segment->toString(), "SegmentMaskInfo:\n    maskWidth  = 0\n    maskHeight = 0\n    segmentX = 0"
                                   "\n    segmentY = 0\n    segmentLeft = 0\n    segmentTop = 0\n    segmentRight = 0"
                                   "\n    segmentBottom = 0\n    maskBuffer length = 32");
    EXPECT_EQ(copy(segment->maskBuffer), mask);

    EXPECT_EQ(depth->metaBufferWidth, 32);
    EXPECT_EQ(depth->metaBufferHeight, 24);
    EXPECT_EQ(depth->depthBufferWidth, 16);
    EXPECT_EQ(depth->depthBufferHeight, 12);
    EXPECT_EQ(depth->touchCoordXLast + depth->touchCoordYLast + depth->depthOfFieldLast + depth->depthMapWidth +
                  depth->depthMapHeight,
              0);
    EXPECT_EQ(copy(depth->depthBuffer), in.depthBuffer);
    EXPECT_EQ(copy(depth->debugBuffer), in.debug);

    // With the switch off, the Google record must print like a default one and the depth record
    // must have no depth map.
    if (!googleDepth) {
        EXPECT_TRUE(depth->depthMap.isEmpty());
        EXPECT_EQ(google->toString(), GoogleStereoInfo().toString());
    } else {
        // The depth map's length is taken from what was read rather than predicted; its pixels are
        // checked through depthFromPng below.
        EXPECT_EQ(google->toString(),
                  "GoogleStereoInfo:\n    focusBlurAtInfinity = 0.0552341\n    focusFocalDistance = 23.3593"
                  "\n    focusFocalPointX = 0.541667\n    focusFocalPointY = 0.45864\n    imageMime = image/jpeg"
                  "\n    depthFormat = RangeInverse\n    depthNear = 17.3202\n    depthFar = 111.882"
                  "\n    depthMime = image/png\n    clearImage length = " + std::to_string(in.clear.size()) +
                      "\n    depthMap length = " +
                      std::to_string(google->depthMap.size));
        EXPECT_EQ(copy(google->clearImage), in.clear);
        EXPECT_EQ(copy(depth->depthMap), copy(google->depthMap));
        int width = 0, height = 0;
        EXPECT_EQ(depthFromPng(copy(google->depthMap), width, height), in.depthMap);
        EXPECT_EQ(width, 16);
        EXPECT_EQ(height, 12);
    }
    Vistrel vistrel;
    // `in` is const here, so view() cannot be used, and the JSON bytes are cast to the non-const
    // pointer StereoBuffer takes.
    const StereoBuffer json(const_cast<uint8_t*>(in.json.data()), static_cast<uint32_t>(in.json.size()));
    EXPECT_EQ(vistrel.getGeoVerifyLevel(json), 2);
    EXPECT_EQ(vistrel.getPhoVerifyLevel(json), 1);
    EXPECT_EQ(vistrel.getCvxChaVerifyLevel(json), 0);
}

void fillCaptureConfig(StereoConfigInfo& config) {
    config.jpsWidth = 128;
    config.jpsHeight = 48;
    config.maskWidth = 8;
    config.maskHeight = 4;
    config.posX = 12;  // 12.7 and -3.9, truncated
    config.posY = -3;
    config.viewWidth = 64;
    config.viewHeight = 48;
    config.imageOrientation = 90;
    config.depthOrientation = 270;
    config.mainCamPos = 1;
    config.touchCoordX1st = 12;  // centre of the focus region, truncated
    config.touchCoordY1st = 25;
    // The count says three while the array holds two; expectCaptureReads adds an empty third face
    // to its expectation to match what a read gives.
    config.faceCount = 3;
    config.focusInfo = new FocusInfo{2, 20, 10, 15, 31};
    config.fdInfoArray = new std::vector<FaceDetectionInfo*>{new FaceDetectionInfo{1, 2, 3, 4, 90},
                                                             new FaceDetectionInfo{9, 10, 11, 12, 270}};
    config.dofLevel = 8;
    config.convOffset = 1.5f;
    config.ldcWidth = 40;
    config.ldcHeight = 30;
    config.isFace = true;
    config.faceRatio = 0.5f;
    config.curDac = 300;
    config.minDac = 100;
    config.maxDac = 500;
}

}  // namespace testing
}  // namespace stereo
