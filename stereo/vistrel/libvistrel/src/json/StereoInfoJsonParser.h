// The JSON capture configuration that comes with each stereo capture: one getter per
// configuration value. Missing or mistyped values give the getter's default (-1, -1.0,
// false, an empty string, null, or no mask); some getters cache what they read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "StereoBuffer.h"
#include "json/JsonParser.h"

namespace stereo {

class StereoInfoJsonParser {
public:
    // A face rectangle of the configuration.
    struct FaceRect {
        int32_t left;
        int32_t top;
        int32_t right;
        int32_t bottom;
    };

    // Largest mask that getMaskBuffer decodes, in bytes.
    static constexpr int64_t MAX_MASK_SIZE = 64 << 20;

    explicit StereoInfoJsonParser(const StereoBuffer& json);
    virtual ~StereoInfoJsonParser();
    StereoInfoJsonParser(const StereoInfoJsonParser&) = delete;
    StereoInfoJsonParser& operator=(const StereoInfoJsonParser&) = delete;

    int getGeoVerifyLevel();
    int getPhoVerifyLevel();
    int getCvxChaVerifyLevel();

    // JPS size; values below 1 (missing ones included) give 0.
    int getJpsWidth();
    int getJpsHeight();
    int getGoogleDepthWidth();
    int getGoogleDepthHeight();
    int getMaskWidth();
    int getMaskHeight();
    // Width x height (clamped to the 32-bit range).
    int getMaskSize();
    // The run-length mask ([start, count] runs) decoded into a new arena buffer of
    // getMaskSize() bytes, 0xFF inside the runs. `out` stays as it was without runs, or
    // when width or height is not positive or the mask would exceed MAX_MASK_SIZE.
    void getMaskBuffer(StereoBuffer& out);
    // The main camera's alignment shift, truncated toward zero.
    int getPosX();
    int getPosY();
    int getViewWidth();
    int getViewHeight();
    int getOrientation();
    int getDepthRotation();
    int getMainCamPos();
    // Centre of the focus region, truncating division.
    int getTouchCoordX1st();
    int getTouchCoordY1st();
    int getFocusTop();
    int getFocusLeft();
    int getFocusRight();
    int getFocusBottom();
    int getFaceRectCount();
    // Face `i`; null when any of its four edges is missing (or -1).
    std::unique_ptr<FaceRect> getFaceRect(int i);
    int getFaceRip(int i);
    double getGFocusBlurAtInfinity();
    double getGFocusFocalDistance();
    double getGFocusFocalPointX();
    double getGFocusFocalPointY();
    std::string getGImageMime();
    std::string getGDepthFormat();
    // Near and far are stored as integers.
    double getGDepthNear();
    double getGDepthFar();
    std::string getGDepthMime();
    int getDof();
    float getConvOffset();
    int getLdcWidth();
    int getLdcHeight();
    bool getFaceFlag();
    double getFaceRatio();
    int getCurDac();
    int getMinDac();
    int getMaxDac();
    int getFocusType();
    int getMetaBufferWidth();
    int getMetaBufferHeight();
    int getDepthBufferWidth();
    int getDepthBufferHeight();

private:
    int readInt(const char* object, const char* property);
    double readDouble(const char* object, const char* property);
    std::string readString(const char* object, const char* property);
    // Sets every byte of `out` inside the runs to mMaskValue; stops at the first bad run.
    void decodeMaskBuffer(const JsonParser::Int2DArray& runs, int size, StereoBuffer& out);

    const uint8_t mMaskValue = 0xFF;
    int32_t faceRectCount = -1;
    int32_t mainCamPos = -1;
    int32_t orientation = -1;
    int32_t depthRotation = -1;
    int32_t viewWidth = -1;
    int32_t viewHeight = -1;
    int32_t touchCoordX1st = -1;
    int32_t touchCoordY1st = -1;
    int32_t posX = -1;
    int32_t posY = -1;
    int32_t maskWidth = -1;
    int32_t maskHeight = -1;
    int32_t maskSize = -1;
    int32_t jpsWidth = -1;
    int32_t jpsHeight = -1;
    int32_t googleDepthWidth = -1;
    int32_t googleDepthHeight = -1;
    JsonParser* mJsonParser = nullptr;  // null when the configuration was empty
};

}  // namespace stereo
