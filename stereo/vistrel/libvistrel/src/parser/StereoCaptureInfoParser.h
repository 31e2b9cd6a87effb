// Turns one capture (main JPEG, JSON capture configuration and the raw products of the
// stereo pipeline) into the metadata of a new photo. It derives the stereo-buffer,
// depth, refocus-configuration and, with the ENABLE_GDEPTH switch on, Google depth-map
// records from the capture and its configuration, and lets their parsers write them,
// in that order, into one shared set of operators. It only writes.
#pragma once

#include <vector>

#include "GoogleStereoInfo.h"
#include "StereoBufferInfo.h"
#include "StereoCaptureInfo.h"
#include "StereoConfigInfo.h"
#include "StereoDepthInfo.h"
#include "meta/IMetaOperator.h"
#include "pack/PackInfo.h"
#include "parser/IParser.h"

namespace stereo {

class StereoInfoJsonParser;
class StereoBufferInfoParser;
class StereoConfigInfoParser;
class StereoDepthInfoParser;
class GoogleStereoInfoParser;

class StereoCaptureInfoParser : public IParser {
public:
    static constexpr int CREATED_FROM_BUFFER = 0;
    static constexpr int CREATED_FROM_OPERATOR = 1;

    // Over the new photo's (empty) packets and payload map. The ENABLE_GDEPTH switch is
    // read here, once: it decides whether the Google record and the extended packet
    // take part.
    StereoCaptureInfoParser(const StereoBuffer& standardXmp, const StereoBuffer& extendedXmp,
                            CustomizedBufMap* customizedMap, StereoCaptureInfo* info);
    ~StereoCaptureInfoParser() override;
    StereoCaptureInfoParser(const StereoCaptureInfoParser&) = delete;
    StereoCaptureInfoParser& operator=(const StereoCaptureInfoParser&) = delete;

    // Nothing to read: a capture is only written.
    void read() override {}
    // Derives the records and lets each sub-parser write them. Without a capture record
    // nothing happens.
    void write() override;
    // The standard packet, the extended packet (switch on) and the payload map.
    SerializedInfo* serialize() override;

    // The faces of the configuration whose rectangles are complete, in order; null, after
    // a warning, without a configuration or without faces.
    static std::vector<FaceDetectionInfo*>* prepareFdInfo(StereoInfoJsonParser* json, int count);

protected:
    // Fills the derived records from the capture record and its configuration.
    void writeInfo();
    // Debug dump of the configuration's text.
    void dumpJsonBuffer(const std::string& direction);

private:
    void writeGoogleInfo(StereoInfoJsonParser& json);

    const int createType = CREATED_FROM_BUFFER;
    const bool mGoogleDepth;
    IMetaOperator* pStandardMetaOperator = nullptr;
    IMetaOperator* pExtendedMetaOperator = nullptr;  // only with the switch on
    IMetaOperator* pCustomizedMetaOperator = nullptr;
    StereoCaptureInfo* pStereoCaptureInfo;
    StereoBufferInfo* pStereoBufferInfo = nullptr;
    StereoConfigInfo* pStereoConfigInfo = nullptr;
    StereoDepthInfo* pStereoDepthInfo = nullptr;
    GoogleStereoInfo* pGoogleStereoInfo = nullptr;  // only with the switch on
    StereoBufferInfoParser* pStereoBufferInfoParser = nullptr;
    StereoConfigInfoParser* pStereoConfigInfoParser = nullptr;
    StereoDepthInfoParser* pStereoDepthInfoParser = nullptr;
    GoogleStereoInfoParser* pGoogleStereoInfoParser = nullptr;
};

}  // namespace stereo
