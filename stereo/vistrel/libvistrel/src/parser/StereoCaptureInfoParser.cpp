// Turns one capture into a new photo's metadata through sub-parsers that share one set of
// operators. The constructor allocates the derived records and the standard and customized
// operators, plus the Google record and the extended operator when the switch is on. write first
// fills the derived records from the capture and its JSON configuration (writeInfo,
// writeGoogleInfo). It then makes and runs the buffer, depth, config and, when the switch is on,
// Google sub-parsers in that order over the shared operators. serialize takes the packets and
// payload map from those operators, and the destructor frees every record, sub-parser and operator
// this object made.
#define LOG_TAG "Vistrel/StereoCaptureInfoParser"

#include "parser/StereoCaptureInfoParser.h"

#include <log/log.h>
#include <memory>

#include "json/StereoInfoJsonParser.h"
#include "meta/MetaOperatorFactory.h"
#include "parser/GoogleStereoInfoParser.h"
#include "parser/ParserCommon.h"
#include "parser/StereoBufferInfoParser.h"
#include "parser/StereoConfigInfoParser.h"
#include "parser/StereoDepthInfoParser.h"
#include "parser/TextForm.h"
#include "util/NumberText.h"
#include "util/Utils.h"

namespace stereo {

namespace {

// The focus and depth-range values every capture stores in Google's schemas; they do
// not come from the configuration.
constexpr double kBlurAtInfinity = 0.055234075;
// Fixed focus and depth-range values copied into every Google record; they are never read from the
// capture.
constexpr double kFocalDistance = 23.359299;
constexpr double kFocalPointX = 0.5416667;
constexpr double kFocalPointY = 0.4586397;
// MIME type stored for the Google image.
constexpr const char kImageMime[] = "image/jpeg";
// Depth format name stored in the Google record.
constexpr const char kDepthFormat[] = "RangeInverse";
constexpr double kDepthNear = 17.3202400207519;
constexpr double kDepthFar = 111.881546020507;
// GDepth:Data holds the depth map as a PNG.
constexpr const char kDepthMime[] = "image/png";

// Deletes and nulls a member; members that were never allocated stay null, and deleting them does
// nothing.
template <class T>
void release(T*& p) {
    delete p;
    p = nullptr;
}

}  // namespace

// The switch is copied into a const member once, so the constructor, write and serialize all see
// the same value.
StereoCaptureInfoParser::StereoCaptureInfoParser(const StereoBuffer& standardXmp, const StereoBuffer& extendedXmp,
                                                 CustomizedBufMap* customizedMap, StereoCaptureInfo* info)
    : mGoogleDepth(Utils::ENABLE_GDEPTH), pStereoCaptureInfo(info) {
    // The derived records are owned here and freed in the destructor.
    pStereoBufferInfo = new StereoBufferInfo();
    pStereoConfigInfo = new StereoConfigInfo();
    pStereoDepthInfo = new StereoDepthInfo();
    pStandardMetaOperator =
        MetaOperatorFactory::getOperatorInstance(MetaOperatorFactory::XMP_OPERATOR, standardXmp, nullptr);
    pCustomizedMetaOperator =
        MetaOperatorFactory::getOperatorInstance(MetaOperatorFactory::CUSTOMIZED_OPERATOR, INVALID_BUFFER, customizedMap);
    // With the switch off, pGoogleStereoInfo and pExtendedMetaOperator stay null, and later code
    // checks the flag or the pointer before using them.
    if (mGoogleDepth) {
        pGoogleStereoInfo = new GoogleStereoInfo();
        pExtendedMetaOperator =
            MetaOperatorFactory::getOperatorInstance(MetaOperatorFactory::XMP_OPERATOR, extendedXmp, nullptr);
    }
}

// The shared operators are released last, after the sub-parsers that were handed them.
StereoCaptureInfoParser::~StereoCaptureInfoParser() {
    release(pStereoBufferInfo);
    release(pStereoConfigInfo);
    release(pStereoDepthInfo);
    release(pGoogleStereoInfo);
    release(pStereoBufferInfoParser);
    release(pStereoDepthInfoParser);
    release(pStereoConfigInfoParser);
    release(pGoogleStereoInfoParser);
    release(pStandardMetaOperator);
    release(pExtendedMetaOperator);
    release(pCustomizedMetaOperator);
}

// Without a capture record nothing is dumped or written.
void StereoCaptureInfoParser::write() {
    if (pStereoCaptureInfo == nullptr) return;
    dumpJsonBuffer("write");
    // Must run before the sub-parsers are made, since they write the records it fills.
    writeInfo();
    // Each sub-parser points the shared operators at its own items and stores them
    // before the next one is made.
    pStereoBufferInfoParser = new StereoBufferInfoParser(pCustomizedMetaOperator, pStereoBufferInfo);
    // Only the customized operator is passed: this record has no XMP.
    pStereoBufferInfoParser->write();
    pStereoDepthInfoParser =
        new StereoDepthInfoParser(pStandardMetaOperator, nullptr, pCustomizedMetaOperator, pStereoDepthInfo);
    pStereoDepthInfoParser->write();
    pStereoConfigInfoParser =
        new StereoConfigInfoParser(pStandardMetaOperator, nullptr, pCustomizedMetaOperator, pStereoConfigInfo);
    pStereoConfigInfoParser->write();
    // The Google parser is the only one given the extended operator.
    if (mGoogleDepth) {
        pGoogleStereoInfoParser =
            new GoogleStereoInfoParser(pStandardMetaOperator, pExtendedMetaOperator, pGoogleStereoInfo);
        pGoogleStereoInfoParser->write();
    }
}

// Copies the camera's buffers first, then returns early when there is no configuration. Otherwise
// it reads every configured value from the JSON.
void StereoCaptureInfoParser::writeInfo() {
    const StereoCaptureInfo& capture = *pStereoCaptureInfo;
    // Each derived record gets the capture's debug directory for its own dumps.
    pStereoBufferInfo->debugDir = capture.debugDir;
    pStereoBufferInfo->jpsBuffer = capture.jpsBuffer;
    pStereoConfigInfo->debugDir = capture.debugDir;
    pStereoConfigInfo->ldcBuffer = capture.ldc;
    // The buffers the camera hands over are kept even when the configuration is missing.
    pStereoDepthInfo->debugDir = capture.debugDir;
    pStereoDepthInfo->depthBuffer = capture.depthBuffer;
    pStereoDepthInfo->debugBuffer = capture.debugBuffer;
    // The clear image goes to the Google record only when that record is written with
    // the configuration's values; otherwise it is kept as a payload.
    const bool googleRecord = mGoogleDepth && !capture.jsonBuffer.isEmpty();
    if (!googleRecord) pStereoConfigInfo->clearImage = capture.clearImage;
    // Without JSON, the records keep only the raw buffers, and a non-empty depth map is dropped
    // with a warning.
    if (capture.jsonBuffer.isEmpty()) {
        if (!capture.depthMap.isEmpty())
            ALOGW("<writeInfo> no capture configuration: the depth map (%u bytes) is not stored", capture.depthMap.size);
        return;
    }
    // The JSON is parsed once here, and every value below is read from this parser.
    StereoInfoJsonParser json(capture.jsonBuffer);
    // The mask comes from the configuration, not from the capture record.
    json.getMaskBuffer(pStereoBufferInfo->maskBuffer);

    StereoConfigInfo& config = *pStereoConfigInfo;
    config.jpsWidth = json.getJpsWidth();
    config.jpsHeight = json.getJpsHeight();
    config.maskWidth = json.getMaskWidth();
    config.maskHeight = json.getMaskHeight();
    config.posX = json.getPosX();
    config.posY = json.getPosY();
    config.viewWidth = json.getViewWidth();
    config.viewHeight = json.getViewHeight();
    config.imageOrientation = json.getOrientation();
    config.depthOrientation = json.getDepthRotation();
    config.mainCamPos = json.getMainCamPos();
    config.touchCoordX1st = json.getTouchCoordX1st();
    config.touchCoordY1st = json.getTouchCoordY1st();
    config.faceCount = json.getFaceRectCount();
    // Null when faceCount is zero or negative; otherwise it holds only the faces whose rectangles
    // exist.
    config.fdInfoArray = prepareFdInfo(&json, config.faceCount);
    // A new FocusInfo is allocated each time and filled from the configuration's focus fields.
    config.focusInfo = new FocusInfo();
    config.focusInfo->focusType = json.getFocusType();
    config.focusInfo->focusLeft = json.getFocusLeft();
    config.focusInfo->focusTop = json.getFocusTop();
    config.focusInfo->focusRight = json.getFocusRight();
    config.focusInfo->focusBottom = json.getFocusBottom();
    config.dofLevel = json.getDof();
    config.convOffset = json.getConvOffset();
    config.ldcWidth = json.getLdcWidth();
    config.ldcHeight = json.getLdcHeight();
    config.isFace = json.getFaceFlag();
    // The face ratio is passed through clampToFloat before it is stored.
    config.faceRatio = NumberText::clampToFloat(json.getFaceRatio());
    config.curDac = json.getCurDac();
    config.minDac = json.getMinDac();
    config.maxDac = json.getMaxDac();

    // Sizes of the meta and depth buffers, whose bytes were copied earlier.
    StereoDepthInfo& depth = *pStereoDepthInfo;
    depth.metaBufferWidth = json.getMetaBufferWidth();
    depth.metaBufferHeight = json.getMetaBufferHeight();
    depth.depthBufferWidth = json.getDepthBufferWidth();
    depth.depthBufferHeight = json.getDepthBufferHeight();

    // With the switch off, the depth map has no record to go into and is only logged.
    if (!mGoogleDepth) {
        if (!capture.depthMap.isEmpty())
            ALOGI("<writeInfo> ENABLE_GDEPTH is off: the depth map (%u bytes) is not stored", capture.depthMap.size);
        return;
    }
    writeGoogleInfo(json);
}

// Fills the Google record from the capture. The depth map becomes a PNG at the size the
// configuration gives, and the focus and depth fields get the fixed constants.
void StereoCaptureInfoParser::writeGoogleInfo(StereoInfoJsonParser& json) {
    const StereoCaptureInfo& capture = *pStereoCaptureInfo;
    GoogleStereoInfo& google = *pGoogleStereoInfo;
    google.debugDir = capture.debugDir;
    // The clear image always goes to the Google record here, matching the choice made in
    // writeInfo.
    google.clearImage = capture.clearImage;
    if (!capture.depthMap.isEmpty()) {
        // The depth map must be covered by its size in the configuration; otherwise no
        // PNG is made and GDepth:Data is not written.
        const int width = json.getGoogleDepthWidth(), height = json.getGoogleDepthHeight();
        Utils::encodePng(capture.depthMap, width, height, google.depthMap);
        // An empty result after encoding is what signals that the map and the configured size
        // disagree.
        if (google.depthMap.isEmpty())
            ALOGE("<writeInfo> the depth map (%u bytes) is not stored: it does not hold %d x %d pixels",
                  capture.depthMap.size, width, height);
    }
    // Constant values; the configuration is not consulted for them.
    google.focusBlurAtInfinity = kBlurAtInfinity;
    google.focusFocalDistance = kFocalDistance;
    google.focusFocalPointX = kFocalPointX;
    google.focusFocalPointY = kFocalPointY;
    google.imageMime = kImageMime;
    google.depthFormat = kDepthFormat;
    google.depthNear = kDepthNear;
    google.depthFar = kDepthFar;
    google.depthMime = kDepthMime;
}

// Builds the face list from the configuration. Example: with count 3 and no rectangle for face 1,
// the list holds faces 0 and 2, in that order.
std::vector<FaceDetectionInfo*>* StereoCaptureInfoParser::prepareFdInfo(StereoInfoJsonParser* json, int count) {
    if (json == nullptr || count <= 0) {
        ALOGW("<prepareFdInfo> invalid params!!");
        return nullptr;
    }
    // The unique_ptr holds the vector until it is handed to the caller at return.
    std::unique_ptr<std::vector<FaceDetectionInfo*>> faces(new std::vector<FaceDetectionInfo*>);
    faces->reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::unique_ptr<StereoInfoJsonParser::FaceRect> rect = json->getFaceRect(i);
        // The rip value is read even for a face that is then skipped.
        const int rip = json->getFaceRip(i);
        if (rect) faces->push_back(new FaceDetectionInfo{rect->left, rect->top, rect->right, rect->bottom, rip});
    }
    // The caller takes ownership of the vector and of each FaceDetectionInfo in it.
    return faces.release();
}

// Collects whatever the shared operators hold after write. A missing operator leaves its field at
// its default, and a failed take only logs a warning.
SerializedInfo* StereoCaptureInfoParser::serialize() {
    std::unique_ptr<SerializedInfo> info(new SerializedInfo);
    if (pStandardMetaOperator != nullptr &&
        !ParserCommon::takeXmpPacket(*pStandardMetaOperator, info->standardXmpBuf))
        ALOGW("can not find property from standard data");
    if (pExtendedMetaOperator != nullptr &&
        !ParserCommon::takeXmpPacket(*pExtendedMetaOperator, info->extendedXmpBuf))
        ALOGW("can not find property from extended data");
    // The map comes from the customized operator's serialize; without that operator
    // customizedBufMap stays null.
    if (pCustomizedMetaOperator != nullptr) info->customizedBufMap = pCustomizedMetaOperator->serialize();
    return info.release();
}

// Dumps only when buffer dumps are enabled, the JSON is non-empty and a dump folder is available;
// an empty folder name means no dump.
void StereoCaptureInfoParser::dumpJsonBuffer(const std::string& direction) {
    if (!Utils::ENABLE_BUFFER_DUMP || pStereoCaptureInfo->jsonBuffer.isEmpty()) return;
    const std::string folder = Utils::dumpFolder(pStereoCaptureInfo->debugDir);
    if (folder.empty()) return;
    Utils::writeBufferToFile(folder + "StereoCaptureInfo_jsonConfigBuffer_" + direction + ".txt",
                             pStereoCaptureInfo->jsonBuffer);
}

// Every buffer appears only as its byte count.
std::string StereoCaptureInfo::toString() const {
    return TextForm("~StereoCaptureInfo:")
        .line("jpgBuffer length = ", jpgBuffer.size)
        .line("jpsBuffer length = ", jpsBuffer.size)
        .line("jsonBuffer length = ", jsonBuffer.size)
        .line("clearImage length = ", clearImage.size)
        .line("depthMap length = ", depthMap.size)
        .line("depthBuffer length = ", depthBuffer.size)
        .line("ldc length = ", ldc.size)
        .line("debugBuffer length = ", debugBuffer.size)
        .str();
}

}  // namespace stereo
