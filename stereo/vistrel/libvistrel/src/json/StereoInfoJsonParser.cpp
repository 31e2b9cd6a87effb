// Reads the values of a stereo capture's configuration JSON through a JsonParser that it owns and
// deletes. Most getters name a top-level object and one property in it, or a top-level property,
// and read it through readInt, readDouble or readString, which answer -1, -1.0 or an empty string
// when no parser was made. Many size and position getters keep their first known result in a
// member field through cached(); the others read the document on each call. getMaskBuffer turns
// the run list under mask_info into a byte mask allocated through BufferManager.
#define LOG_TAG "Vistrel/StereoInfoJsonParser"

#include "json/StereoInfoJsonParser.h"

#include <cstring>
#include <log/log.h>

#include "BufferManager.h"
#include "util/NumberText.h"

namespace stereo {

namespace {

// Keys of the capture configuration.
namespace key {
constexpr const char VERIFY_GEO_DATA[] = "verify_geo_data";
constexpr const char VERIFY_PHO_DATA[] = "verify_pho_data";
constexpr const char VERIFY_CVX_CHA[] = "verify_cvx_cha";
constexpr const char QUALITY_LEVEL[] = "quality_level";
constexpr const char JPS_SIZE[] = "JPS_size";
constexpr const char DEPTH_BUFFER_SIZE[] = "depth_buffer_size";
constexpr const char MASK_INFO[] = "mask_info";
constexpr const char MASK[] = "mask";
constexpr const char MAIN_CAM_ALIGN_SHIFT[] = "main_cam_align_shift";
constexpr const char X[] = "x";
constexpr const char Y[] = "y";
constexpr const char INPUT_IMAGE_SIZE[] = "input_image_size";
constexpr const char CAPTURE_ORIENTATION[] = "capture_orientation";
constexpr const char DEPTHMAP_ORIENTATION[] = "depthmap_orientation";
constexpr const char ORIENTATION[] = "orientation";
constexpr const char SENSOR_RELATIVE_POSITION[] = "sensor_relative_position";
constexpr const char RELATIVE_POSITION[] = "relative_position";
constexpr const char FOCUS_ROI[] = "focus_roi";
constexpr const char LEFT[] = "left";
constexpr const char TOP[] = "top";
constexpr const char RIGHT[] = "right";
constexpr const char BOTTOM[] = "bottom";
constexpr const char FACE_DETECTIONS[] = "face_detections";
constexpr const char ROTATION_IN_PLANE[] = "rotation-in-plane";
constexpr const char GFOCUS[] = "GFocus";
constexpr const char BLUR_AT_INFINITY[] = "BlurAtInfinity";
constexpr const char FOCAL_DISTANCE[] = "FocalDistance";
constexpr const char FOCAL_POINT_X[] = "FocalPointX";
constexpr const char FOCAL_POINT_Y[] = "FocalPointY";
constexpr const char GIMAGE[] = "GImage";
constexpr const char GDEPTH[] = "GDepth";
constexpr const char FORMAT[] = "Format";
constexpr const char NEAR[] = "Near";
constexpr const char FAR[] = "Far";
constexpr const char MIME[] = "Mime";
constexpr const char DOF_LEVEL[] = "dof_level";
constexpr const char CONV_OFFSET[] = "conv_offset";
constexpr const char LDC_SIZE[] = "ldc_size";
constexpr const char FOCUS_INFO[] = "focus_info";
constexpr const char IS_FACE[] = "is_face";
constexpr const char FACE_RATIO[] = "face_ratio";
constexpr const char DAC_CUR[] = "dac_cur";
constexpr const char DAC_MIN[] = "dac_min";
constexpr const char DAC_MAX[] = "dac_max";
constexpr const char FOCUS_TYPE[] = "focus_type";
constexpr const char META_WIDTH[] = "meta_width";
constexpr const char META_HEIGHT[] = "meta_height";
constexpr const char WIDTH[] = "width";
constexpr const char HEIGHT[] = "height";
}  // namespace key

// A cached value: read once it is known (anything but -1).
template <typename Read>
int cached(int32_t& cache, Read read) {
    // A read that answers -1 leaves the cache at -1, so a missing key is looked up again on every
    // call; any other answer, 0 included, is kept for the object's life.
    if (cache == -1) cache = read();
    return cache;
}

// Maps 0, every negative and the missing-key -1 to 0 and keeps positives; since 0 is not -1,
// cached() then keeps a missing JPS size as 0 and never reads it again.
int atLeastOne(int v) { return v < 1 ? 0 : v; }

}  // namespace

StereoInfoJsonParser::StereoInfoJsonParser(const StereoBuffer& json) {
    if (json.isEmpty()) {
        ALOGE("json buffer is nullptr");
        return;
    }
    // An empty buffer makes no parser, and each getter then answers its default.
    mJsonParser = new JsonParser(json);
}

StereoInfoJsonParser::~StereoInfoJsonParser() { delete mJsonParser; }

int StereoInfoJsonParser::readInt(const char* object, const char* property) {
    // subObjName is always null, so these helpers reach at most one object deep.
    return mJsonParser == nullptr ? -1 : mJsonParser->getValueIntFromObject(object, nullptr, property);
}

double StereoInfoJsonParser::readDouble(const char* object, const char* property) {
    return mJsonParser == nullptr ? -1.0 : mJsonParser->getValueDoubleFromObject(object, nullptr, property);
}

std::string StereoInfoJsonParser::readString(const char* object, const char* property) {
    return mJsonParser == nullptr ? std::string() : mJsonParser->getValueStringFromObject(object, nullptr, property);
}

int StereoInfoJsonParser::getGeoVerifyLevel() { return readInt(key::VERIFY_GEO_DATA, key::QUALITY_LEVEL); }
int StereoInfoJsonParser::getPhoVerifyLevel() { return readInt(key::VERIFY_PHO_DATA, key::QUALITY_LEVEL); }
int StereoInfoJsonParser::getCvxChaVerifyLevel() { return readInt(key::VERIFY_CVX_CHA, key::QUALITY_LEVEL); }

int StereoInfoJsonParser::getJpsWidth() {
    return cached(jpsWidth, [&] { return atLeastOne(readInt(key::JPS_SIZE, key::WIDTH)); });
}
int StereoInfoJsonParser::getJpsHeight() {
    return cached(jpsHeight, [&] { return atLeastOne(readInt(key::JPS_SIZE, key::HEIGHT)); });
}
int StereoInfoJsonParser::getGoogleDepthWidth() {
    return cached(googleDepthWidth, [&] { return readInt(key::DEPTH_BUFFER_SIZE, key::WIDTH); });
}
int StereoInfoJsonParser::getGoogleDepthHeight() {
    return cached(googleDepthHeight, [&] { return readInt(key::DEPTH_BUFFER_SIZE, key::HEIGHT); });
}
int StereoInfoJsonParser::getMaskWidth() {
    return cached(maskWidth, [&] { return readInt(key::MASK_INFO, key::WIDTH); });
}
int StereoInfoJsonParser::getMaskHeight() {
    return cached(maskHeight, [&] { return readInt(key::MASK_INFO, key::HEIGHT); });
}
int StereoInfoJsonParser::getMaskSize() {
    // The product is formed in 64 bits before clampToInt, so width 100000 and height 100000 give
    // 10^10 rather than an overflowed int.
    return cached(maskSize, [&] { return NumberText::clampToInt(int64_t(getMaskWidth()) * getMaskHeight()); });
}

void StereoInfoJsonParser::getMaskBuffer(StereoBuffer& out) {
    // Taken first, so the width, height and size are cached even when no mask is built.
    const int size = getMaskSize();
    // On this and the later early returns, out is left untouched.
    if (mJsonParser == nullptr) return;
    const std::unique_ptr<JsonParser::Int2DArray> runs = mJsonParser->getInt2DArrayFromObject(key::MASK_INFO, key::MASK);
    if (!runs) return;
    // Only a mask of a real size is allocated: a missing width and height multiply to 1,
    // and a large pair to more than the device could hold.
    if (getMaskWidth() <= 0 || getMaskHeight() <= 0 || int64_t(getMaskWidth()) * getMaskHeight() > MAX_MASK_SIZE) {
        ALOGE("<decodeMaskBuffer> error, mask size %d x %d refused (at most %lld bytes)", getMaskWidth(),
              getMaskHeight(), static_cast<long long>(MAX_MASK_SIZE));
        return;
    }
    decodeMaskBuffer(*runs, size, out);
}

void StereoInfoJsonParser::decodeMaskBuffer(const JsonParser::Int2DArray& runs, int size, StereoBuffer& out) {
    StereoBuffer mask;
    // The mask spans the cached size and is zeroed before any run is written.
    BufferManager::createBuffer(static_cast<uint32_t>(size), mask);
    memset(mask.data, 0, mask.size);
    // out is set before the runs are checked, so a bad run ends decoding but still leaves out set.
    out = mask;
    for (const std::vector<int>& run : runs) {
        // Each run is [start, length], and end is start plus length in 64 bits, so no int sum
        // overflows; a run with fewer than two items fails the check below.
        const int64_t start = run.empty() ? 0 : run[0];
        const int64_t end = start + (run.size() < 2 ? 0 : run[1]);
        // With size 10, runs [2,3] and [8,2] mark bytes 2-4 and 8-9. A run [8,5] gives end 13, is
        // logged, and stops the loop with the earlier runs already written.
        if (run.size() < 2 || start < 0 || end < 0 || start > size || end > size) {
            ALOGE("<decodeMaskBuffer> error, startIndex: %lld, , endIndex: %lld, maskSize: %d",
                  static_cast<long long>(start), static_cast<long long>(end), size);
            return;
        }
        // A zero or negative length passes the check when end stays in range, but writes nothing.
        if (end > start) memset(mask.data + start, mMaskValue, static_cast<size_t>(end - start));
    }
}

int StereoInfoJsonParser::getPosX() {
    // readDouble accepts only numbers written as floating point, so x written as 3 reads as -1.0
    // rather than 3.
    return cached(posX, [&] { return NumberText::doubleToInt(readDouble(key::MAIN_CAM_ALIGN_SHIFT, key::X)); });
}
int StereoInfoJsonParser::getPosY() {
    return cached(posY, [&] { return NumberText::doubleToInt(readDouble(key::MAIN_CAM_ALIGN_SHIFT, key::Y)); });
}
int StereoInfoJsonParser::getViewWidth() {
    return cached(viewWidth, [&] { return readInt(key::INPUT_IMAGE_SIZE, key::WIDTH); });
}
int StereoInfoJsonParser::getViewHeight() {
    return cached(viewHeight, [&] { return readInt(key::INPUT_IMAGE_SIZE, key::HEIGHT); });
}
int StereoInfoJsonParser::getOrientation() {
    return cached(orientation, [&] { return readInt(key::CAPTURE_ORIENTATION, key::ORIENTATION); });
}
int StereoInfoJsonParser::getDepthRotation() {
    return cached(depthRotation, [&] { return readInt(key::DEPTHMAP_ORIENTATION, key::ORIENTATION); });
}
int StereoInfoJsonParser::getMainCamPos() {
    return cached(mainCamPos, [&] { return readInt(key::SENSOR_RELATIVE_POSITION, key::RELATIVE_POSITION); });
}
int StereoInfoJsonParser::getTouchCoordX1st() {
    return cached(touchCoordX1st, [&] {
        // The centre of the focus box, summed in 64 bits: left 100 and right 301 give 401 / 2 =
        // 200. Both missing give (-1 + -1) / 2 = -1, which cached() does not keep.
        return static_cast<int>((int64_t(readInt(key::FOCUS_ROI, key::LEFT)) + readInt(key::FOCUS_ROI, key::RIGHT)) / 2);
    });
}
int StereoInfoJsonParser::getTouchCoordY1st() {
    return cached(touchCoordY1st, [&] {
        return static_cast<int>((int64_t(readInt(key::FOCUS_ROI, key::TOP)) + readInt(key::FOCUS_ROI, key::BOTTOM)) / 2);
    });
}
// The focus box edges are not cached and are read on each call.
int StereoInfoJsonParser::getFocusTop() { return readInt(key::FOCUS_ROI, key::TOP); }
int StereoInfoJsonParser::getFocusLeft() { return readInt(key::FOCUS_ROI, key::LEFT); }
int StereoInfoJsonParser::getFocusRight() { return readInt(key::FOCUS_ROI, key::RIGHT); }
int StereoInfoJsonParser::getFocusBottom() { return readInt(key::FOCUS_ROI, key::BOTTOM); }

int StereoInfoJsonParser::getFaceRectCount() {
    // -1 when there is no parser or no face_detections array; an empty array gives 0, which is
    // kept.
    return cached(faceRectCount,
                  [&] { return mJsonParser == nullptr ? -1 : mJsonParser->getArrayLength(key::FACE_DETECTIONS); });
}

std::unique_ptr<StereoInfoJsonParser::FaceRect> StereoInfoJsonParser::getFaceRect(int i) {
    if (mJsonParser == nullptr) return nullptr;
    // Each edge is a separate lookup by index in face_detections; an edge that is missing, not an
    // integer, or stored as -1 makes the whole rect null.
    std::unique_ptr<FaceRect> rect(new FaceRect);
    rect->left = mJsonParser->getObjectPropertyValueFromArray(key::FACE_DETECTIONS, i, key::LEFT);
    rect->top = mJsonParser->getObjectPropertyValueFromArray(key::FACE_DETECTIONS, i, key::TOP);
    rect->right = mJsonParser->getObjectPropertyValueFromArray(key::FACE_DETECTIONS, i, key::RIGHT);
    rect->bottom = mJsonParser->getObjectPropertyValueFromArray(key::FACE_DETECTIONS, i, key::BOTTOM);
    if (rect->left == -1 || rect->top == -1 || rect->right == -1 || rect->bottom == -1) {
        ALOGW("<getFaceRect> error: left == -1 || top == -1 || right == -1 || bottom == -1");
        return nullptr;
    }
    return rect;
}

int StereoInfoJsonParser::getFaceRip(int i) {
    // Not cached; a bad index, a missing rotation and a stored -1 all give -1.
    return mJsonParser == nullptr ? -1
                                  : mJsonParser->getObjectPropertyValueFromArray(key::FACE_DETECTIONS, i,
                                                                                 key::ROTATION_IN_PLANE);
}

double StereoInfoJsonParser::getGFocusBlurAtInfinity() { return readDouble(key::GFOCUS, key::BLUR_AT_INFINITY); }
double StereoInfoJsonParser::getGFocusFocalDistance() { return readDouble(key::GFOCUS, key::FOCAL_DISTANCE); }
double StereoInfoJsonParser::getGFocusFocalPointX() { return readDouble(key::GFOCUS, key::FOCAL_POINT_X); }
double StereoInfoJsonParser::getGFocusFocalPointY() { return readDouble(key::GFOCUS, key::FOCAL_POINT_Y); }
std::string StereoInfoJsonParser::getGImageMime() { return readString(key::GIMAGE, key::MIME); }
std::string StereoInfoJsonParser::getGDepthFormat() { return readString(key::GDEPTH, key::FORMAT); }
// Near and Far are read as integers and widened, so a stored 1.5 answers -1.0.
double StereoInfoJsonParser::getGDepthNear() { return readInt(key::GDEPTH, key::NEAR); }
double StereoInfoJsonParser::getGDepthFar() { return readInt(key::GDEPTH, key::FAR); }
std::string StereoInfoJsonParser::getGDepthMime() { return readString(key::GDEPTH, key::MIME); }
// A top-level property, not one inside an object.
int StereoInfoJsonParser::getDof() { return readInt(nullptr, key::DOF_LEVEL); }

// Also top-level: read as a double (-1.0 when missing or written as an integer), then handed to
// NumberText::clampToFloat.
float StereoInfoJsonParser::getConvOffset() { return NumberText::clampToFloat(readDouble(nullptr, key::CONV_OFFSET)); }

int StereoInfoJsonParser::getLdcWidth() { return readInt(key::LDC_SIZE, key::WIDTH); }
int StereoInfoJsonParser::getLdcHeight() { return readInt(key::LDC_SIZE, key::HEIGHT); }
bool StereoInfoJsonParser::getFaceFlag() {
    // False both when the flag is missing and when it is stored as false.
    return mJsonParser != nullptr && mJsonParser->getValueBoolFromObject(key::FOCUS_INFO, nullptr, key::IS_FACE);
}
double StereoInfoJsonParser::getFaceRatio() { return readDouble(key::FOCUS_INFO, key::FACE_RATIO); }
int StereoInfoJsonParser::getCurDac() { return readInt(key::FOCUS_INFO, key::DAC_CUR); }
int StereoInfoJsonParser::getMinDac() { return readInt(key::FOCUS_INFO, key::DAC_MIN); }
int StereoInfoJsonParser::getMaxDac() { return readInt(key::FOCUS_INFO, key::DAC_MAX); }
int StereoInfoJsonParser::getFocusType() { return readInt(key::FOCUS_INFO, key::FOCUS_TYPE); }
int StereoInfoJsonParser::getMetaBufferWidth() { return readInt(key::DEPTH_BUFFER_SIZE, key::META_WIDTH); }
int StereoInfoJsonParser::getMetaBufferHeight() { return readInt(key::DEPTH_BUFFER_SIZE, key::META_HEIGHT); }
// The same keys as getGoogleDepthWidth and getGoogleDepthHeight, but read on each call instead of
// cached.
int StereoInfoJsonParser::getDepthBufferWidth() { return readInt(key::DEPTH_BUFFER_SIZE, key::WIDTH); }
int StereoInfoJsonParser::getDepthBufferHeight() { return readInt(key::DEPTH_BUFFER_SIZE, key::HEIGHT); }

}  // namespace stereo
