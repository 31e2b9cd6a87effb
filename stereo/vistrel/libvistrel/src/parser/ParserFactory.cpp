/*
 * Builds the parser for a record kind from its numeric type. A fixed table of atomic function
 * pointers is indexed by type, and each slot holds one creator. getParserInstance checks the
 * range, loads the slot and calls the creator, passing the record, both XMP packets and the
 * payload map straight through. Each creator casts the untyped record pointer to its own record
 * class, so the caller must pass a record that matches the type. Each creator also drops the
 * inputs its parser's constructor does not take.
 */
#include "parser/ParserFactory.h"

#include "parser/GoogleStereoInfoParser.h"
#include "parser/SegmentMaskInfoParser.h"
#include "parser/StereoCaptureInfoParser.h"
#include "parser/StereoBufferInfoParser.h"
#include "parser/StereoConfigInfoParser.h"
#include "parser/StereoDepthInfoParser.h"

namespace stereo {

namespace {

// The customized map is not used: this parser is built over the two packets only.
IParser* createGoogleStereoInfoParser(void* info, const StereoBuffer& standardXmp, const StereoBuffer& extendedXmp,
                                      CustomizedBufMap*) {
    return new GoogleStereoInfoParser(standardXmp, extendedXmp, static_cast<GoogleStereoInfo*>(info));
}

IParser* createSegmentMaskInfoParser(void* info, const StereoBuffer& standardXmp, const StereoBuffer& extendedXmp,
                                     CustomizedBufMap* customizedMap) {
    return new SegmentMaskInfoParser(standardXmp, extendedXmp, customizedMap, static_cast<SegmentMaskInfo*>(info));
}

// Both packets are ignored, because this record lives only in customized payloads.
IParser* createStereoBufferInfoParser(void* info, const StereoBuffer&, const StereoBuffer&,
                                      CustomizedBufMap* customizedMap) {
    return new StereoBufferInfoParser(customizedMap, static_cast<StereoBufferInfo*>(info));
}

IParser* createStereoConfigInfoParser(void* info, const StereoBuffer& standardXmp, const StereoBuffer& extendedXmp,
                                      CustomizedBufMap* customizedMap) {
    return new StereoConfigInfoParser(standardXmp, extendedXmp, customizedMap, static_cast<StereoConfigInfo*>(info));
}

IParser* createStereoDepthInfoParser(void* info, const StereoBuffer& standardXmp, const StereoBuffer& extendedXmp,
                                     CustomizedBufMap* customizedMap) {
    return new StereoDepthInfoParser(standardXmp, extendedXmp, customizedMap, static_cast<StereoDepthInfo*>(info));
}

IParser* createStereoCaptureInfoParser(void* info, const StereoBuffer& standardXmp, const StereoBuffer& extendedXmp,
                                       CustomizedBufMap* customizedMap) {
    return new StereoCaptureInfoParser(standardXmp, extendedXmp, customizedMap, static_cast<StereoCaptureInfo*>(info));
}

}  // namespace

namespace parser_registry {
// Each parser takes its slot here as it joins the library.
std::atomic<ParserFactory::Creator> gCreators[ParserFactory::PARSER_TYPE_COUNT] = {
    createGoogleStereoInfoParser,   // GOOGLE_STEREO_INFO
    createSegmentMaskInfoParser,    // SEGMENT_MASK_INFO
    createStereoBufferInfoParser,   // STEREO_BUFFER_INFO
    createStereoConfigInfoParser,   // STEREO_CONFIG_INFO
    createStereoDepthInfoParser,    // STEREO_DEPTH_INFO
    createStereoCaptureInfoParser,  // STEREO_CAPTURE_INFO
};
}  // namespace parser_registry

IParser* ParserFactory::getParserInstance(int type, void* info, const StereoBuffer& standardXmp,
                                          const StereoBuffer& extendedXmp, CustomizedBufMap* customizedMap) {
    // Types outside 0 to PARSER_TYPE_COUNT - 1, such as -1 or 6, return null before the table is
    // indexed.
    if (type < 0 || type >= PARSER_TYPE_COUNT) return nullptr;
    // The slot is read atomically and may be null, which is how a type without a parser is marked.
    const Creator create = parser_registry::gCreators[type].load();
    // Nothing is created for an empty slot; otherwise the creator's new parser goes to the caller.
    return create == nullptr ? nullptr : create(info, standardXmp, extendedXmp, customizedMap);
}

}  // namespace stereo
